#pragma once
// The up-down control of the forms: a pair of arrow buttons beside a box.
#include <QWidget>

class QToolButton;

class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(const QString& name, QWidget* parent = nullptr);
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
signals:
    void upClicked();
    void downClicked();
};
