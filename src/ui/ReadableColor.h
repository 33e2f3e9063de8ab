#pragma once

// Colours the window fixes (blue headings, the support link) kept readable whatever the palette:
// the colour asked for where it stands out from the background by the WCAG ratio for text, else
// the nearest one that does, towards black on a light background and towards white on a dark one.

#include <QColor>

class QLabel;
class QWidget;

namespace nimbrel {

// WCAG 2 contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// The text colour for `background`: `preferred` when its contrast reaches `ratio`, else
// `preferred` mixed towards black or white just far enough.
QColor ReadableOn(const QColor& preferred, const QColor& background, double ratio);

// Shows a label's text in `preferred` where it can be read on its window's background, else in
// the nearest colour that can; ReapplyReadableText does it again after a palette change.
void SetReadableText(QLabel& label, const QColor& preferred);
void ReapplyReadableText(QWidget& root);

} // namespace nimbrel
