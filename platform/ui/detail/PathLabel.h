#pragma once
// A static control with the path-ellipsis style: a path too long for the control loses
// characters from the middle of its folder part, so that the file's own name stays visible.
// The control's text stays the whole path.

#include <QLabel>

class QFontMetrics;

namespace ui {

class PathLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The text as drawn in the control's present width.
    QString ShownText() const;
    // `path` shortened to fit `width` pixels: the folder part loses its middle first; only a
    // name that does not fit by itself loses part of its own middle.
    static QString Elide(const QString& path, const QFontMetrics& metrics, int width);

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace ui
