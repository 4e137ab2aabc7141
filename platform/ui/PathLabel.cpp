/*
 * Draws a path so that the file name outlasts the folders when room is short: the folder part is
 * shortened first, and the name itself only when it cannot fit beside "…/".
 */
#include "platform/ui/detail/PathLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace ui {

QString PathLabel::Elide(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    if (slash < 0 || nameWidth + metrics.horizontalAdvance(QStringLiteral("…/")) > width)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    // For a width of 200 and a name 80 wide, the folder part with its final slash gets 120.
    return metrics.elidedText(path.left(slash + 1), Qt::ElideMiddle, width - nameWidth) + name;
}

QString PathLabel::ShownText() const { return Elide(text(), fontMetrics(), contentsRect().width()); }

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

}  // namespace ui
