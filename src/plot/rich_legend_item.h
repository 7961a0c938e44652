#pragma once
// A legend entry whose text is rich text (HTML), so a formula can show a raised
// exponent: "Best Fit: <i>f</i> = 1.23 · <i>t</i><sup>-0.45</sup>".
#include <QTextDocument>

#include <qcustomplot.h>

namespace solvanta {

class RichTextLegendItem : public QCPPlottableLegendItem {
    Q_OBJECT
public:
    RichTextLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable, const QString& html);
    const QString& html() const { return html_; }

protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;

private:
    QTextDocument* document() const;
    QString html_;
    mutable QTextDocument doc_;
};

}  // namespace solvanta
