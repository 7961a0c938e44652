/*
 * Draws a plottable's legend entry with an HTML label. A QTextDocument is rebuilt from the legend
 * font and the stored HTML on each use. It supplies both the size reported to the legend layout
 * and the text painted beside a short line in the plottable's pen.
 */
#include "rich_legend_item.h"

#include <QAbstractTextDocumentLayout>

namespace solvanta {

RichTextLegendItem::RichTextLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable, const QString& html)
    : QCPPlottableLegendItem(legend, plottable), html_(html) {}

// Font and HTML are applied again on every call, so a change of the legend font takes effect at
// the next layout or paint without a separate update. doc_ is mutable so that the const size hint
// can use it.
QTextDocument* RichTextLegendItem::document() const {
    doc_.setDefaultFont(getFont());
    doc_.setDocumentMargin(0);
    doc_.setHtml(html_);
    return &doc_;
}

QSize RichTextLegendItem::minimumOuterSizeHint() const {
    const QSizeF text = document()->size();
    const QSize icon = mParentLegend->iconSize();
    // The width is icon plus padding plus text, and the height is the taller of icon and text.
    // Text sizes are rounded up so that the last pixel of a glyph is not cut off.
    QSize result(icon.width() + mParentLegend->iconTextPadding() + int(std::ceil(text.width())),
                 std::max(icon.height(), int(std::ceil(text.height()))));
    result.rwidth() += mMargins.left() + mMargins.right();
    result.rheight() += mMargins.top() + mMargins.bottom();
    return result;
}

void RichTextLegendItem::draw(QCPPainter* painter) {
    if (!mPlottable) return;
    const QRect icon_rect(mRect.topLeft(), mParentLegend->iconSize());
    QTextDocument* doc = document();
    const QSizeF text = doc->size();
    // The shorter of text and icon is centred against the taller. For example, with a 16 px icon
    // and 20 px of text, the text starts at the top and the icon starts 2 px down.
    const double text_top = mRect.y() + std::max(0.0, (icon_rect.height() - text.height()) / 2.0);
    painter->save();
    painter->translate(mRect.x() + icon_rect.width() + mParentLegend->iconTextPadding(), text_top);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, getTextColor());
    doc->documentLayout()->draw(painter, ctx);
    painter->restore();
    const int icon_top = mRect.top() + std::max(0, int(text.height() - icon_rect.height()) / 2);
    const QRect icon(QPoint(mRect.left(), icon_top), icon_rect.size());
    painter->save();
    painter->setClipRect(icon);
    // A line in the plottable's pen, as line plots show in a legend.
    painter->setPen(mPlottable->pen());
    painter->drawLine(QLineF(icon.left(), icon.center().y() + 0.5, icon.right() + 1, icon.center().y() + 0.5));
    painter->restore();
}

}  // namespace solvanta
