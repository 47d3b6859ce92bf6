#pragma once
// What the letterhead and footer editors share: a title over the rich text box,
// a frame of two page options, the alignment list and the three buttons.
#include <QSize>
#include <optional>

class QComboBox;
class QDialog;
class QGridLayout;
class QLabel;
class QPushButton;
class QRadioButton;

namespace pagewright {

class RichTextEdit;

struct PageTextFormPlan {
    const char* titleName;
    const char* titleFont;
    const char* titleText;
    const char* boxName;
    QSize boxMinimum;
    const char* frameCaption;
    const char* optionName;  // the options are "<name>_0" and "<name>_1"
    const char* optionCaptions[2];
    const char* alignLabelName;
    int columns;  // the box and the buttons span them; the frame and the list take the first three
};

struct PageTextForm {
    QGridLayout* grid = nullptr;
    QLabel* title = nullptr;
    RichTextEdit* box = nullptr;
    QRadioButton* options[2] = {};
    QLabel* alignLabel = nullptr;
    QComboBox* align = nullptr;
    QPushButton* editStyle = nullptr;
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
};

PageTextForm buildPageTextForm(QDialog* form, const PageTextFormPlan& plan);

// The alignment list's entry (Left, Center, Right) of an alignment; -1 for a mixed one.
int alignIndex(std::optional<Qt::Alignment> a);
Qt::Alignment alignmentOfIndex(int index);

}  // namespace pagewright
