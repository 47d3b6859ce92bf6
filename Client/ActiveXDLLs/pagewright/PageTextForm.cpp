/*
 * Builds the shared dialog body from a plan of names and captions and hands the widgets back as
 * plain pointers, connecting no signals itself. Two small functions translate between an alignment
 * and its row in the list, so the order of the entries added to that list and the numbers in both
 * functions must change together.
 */
#include "PageTextForm.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "RichTextEdit.h"

namespace pagewright {

namespace {
template <class W>
W* named(W* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}
}  // namespace

// Every widget has the dialog or the option frame as parent, so Qt deletes it with the dialog and
// the returned pointers are good just as long as the dialog lives.
PageTextForm buildPageTextForm(QDialog* form, const PageTextFormPlan& plan)
{
    PageTextForm f;
    f.grid = new QGridLayout(form);
    f.title = named(new QLabel(plan.titleText, form), plan.titleName);
    QFont tf(plan.titleFont);
    tf.setPointSize(18);
    f.title->setFont(tf);
    f.title->setAlignment(Qt::AlignCenter);
    f.grid->addWidget(f.title, 0, 0, 1, plan.columns);
    f.box = named(new RichTextEdit(form), plan.boxName);
    f.box->setMinimumSize(plan.boxMinimum);
    f.grid->addWidget(f.box, 1, 0, 1, plan.columns);
    auto* frame = new QGroupBox(plan.frameCaption, form);
    auto* fl = new QHBoxLayout(frame);
    for (int i = 0; i < 2; ++i) {
        f.options[i] = named(new QRadioButton(plan.optionCaptions[i], frame), QString("%1_%2").arg(plan.optionName).arg(i));
        fl->addWidget(f.options[i]);
    }
    f.grid->addWidget(frame, 2, 0);
    f.alignLabel = named(new QLabel("Horizontal Alignment:", form), plan.alignLabelName);
    f.grid->addWidget(f.alignLabel, 2, 1);
    f.align = named(new QComboBox(form), "cboAlign");
    f.align->addItems({"Left", "Center", "Right"});
    f.grid->addWidget(f.align, 2, 2);
    auto* buttons = new QHBoxLayout;
    f.editStyle = named(new QPushButton("Edit Style", form), "cmdEditStyle");
    f.save = named(new QPushButton("Save", form), "cmdSave");
    f.cancel = named(new QPushButton("Cancel", form), "cmdCancel");
    buttons->addWidget(f.editStyle);
    buttons->addStretch(1);
    buttons->addWidget(f.cancel);
    buttons->addWidget(f.save);
    f.grid->addLayout(buttons, 3, 0, 1, plan.columns);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in another
    // control could then press one.
    for (auto* b : {f.editStyle, f.save, f.cancel})
        b->setAutoDefault(false);
    return f;
}

// Whole flag values are compared, so the argument must carry horizontal flags alone, as
// SelAlignment() returns them: Qt::AlignCenter, which adds a vertical flag, would give 0.
int alignIndex(std::optional<Qt::Alignment> a)
{
    if (!a)
        return -1;
    return *a == Qt::AlignRight ? 2 : *a == Qt::AlignHCenter ? 1 : 0;
}

// An index other than 1 or 2 gives left, so the -1 of a mixed selection does not survive the round
// trip.
Qt::Alignment alignmentOfIndex(int index)
{
    return index == 2 ? Qt::AlignRight : index == 1 ? Qt::AlignHCenter : Qt::AlignLeft;
}

}  // namespace pagewright
