#pragma once
// What assistive technology is told about the window's own controls beyond what Qt's widgets
// say of themselves: drop-down boxes named by their labels rather than by their value, and the
// write gauge as a progress bar with a value and a maximum. Also the contrast rule that the
// greyed connection indicator is held to, so that its off state can still be read.
#include <QColor>
#include <QComboBox>

namespace ormelin {

// A drop-down box that a screen reader announces by its label (the QLabel whose buddy it is, or
// its accessible name), with the current text as its value. Qt's own interface on Linux gives
// the current text as the name, so a box would be announced as "COM3" or "JPEG".
class LabelledComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
};

// Registers the interfaces above with Qt's accessibility; once per process, before the first
// control is asked for its interface.
void installAccessibleInterfaces();

// The contrast ratio of two colours as WCAG defines it, from 1 (the same) to 21.
double contrastRatio(const QColor &a, const QColor &b);

// `colour` moved towards black on a light background, or towards white on a dark one, just far
// enough to reach `ratio` against `background`; unchanged when it already does.
QColor withContrast(const QColor &colour, const QColor &background, double ratio);

} // namespace ormelin
