#pragma once
// The record editors keep their layout arithmetic in twips, as the forms were
// designed: each control's twip rectangle is kept with it (property
// "twipRect") and mapped to pixels with the house's constant.
#include <QRect>

class QWidget;

namespace twipgeom {

QRect rect(const QWidget* w);
void setRect(QWidget* w, int left, int top, int width, int height);
inline void setRect(QWidget* w, const QRect& r) { setRect(w, r.left(), r.top(), r.width(), r.height()); }
int left(const QWidget* w);
int top(const QWidget* w);
int width(const QWidget* w);
int height(const QWidget* w);
void setLeft(QWidget* w, int v);
void setTop(QWidget* w, int v);
void setWidth(QWidget* w, int v);
void setHeight(QWidget* w, int v);

}  // namespace twipgeom
