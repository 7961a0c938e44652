#include "figure_export.h"

#include <QImageWriter>
#include <QPdfWriter>
#include <QBuffer>
#include <QSvgGenerator>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>

#include <poppler-qt6.h>

#include "error.h"
#include "util/atomic_file.h"
#include "spectrogram_image.h"

namespace solvanta {

namespace {

// The figure's size in its own pixels: the widget's, or its nominal size when it was
// never shown nor resized (a figure drawn only for export).
QSize figure_size(QCustomPlot* plot) {
    const bool sized = plot->isVisible() || plot->testAttribute(Qt::WA_Resized);
    const QSize s = sized ? plot->size() : static_cast<QWidget*>(plot)->sizeHint();
    return s.expandedTo(QSize(2, 2));
}

// The raster resolution of spectrogram images drawn into vector devices.
void set_vector_raster_scale(QCustomPlot* plot, double scale) {
    for (int i = 0; i < plot->plottableCount(); ++i)
        if (auto* img = qobject_cast<SpectrogramImage*>(plot->plottable(i))) img->set_vector_raster_scale(scale);
}

// The box around every pixel that is not background, grown by `pad` and kept inside the
// image; the whole image when nothing is drawn.
QRect content_box(const QImage& image, int pad) {
    const QRgb white = qRgb(255, 255, 255);
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) == (white & 0xffffff)) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return image.rect();
    return QRect(QPoint(x0 - pad, y0 - pad), QPoint(x1 + pad, y1 + pad)).intersected(image.rect());
}

QImage render_raster(QCustomPlot* plot, const QSize& size, double scale) {
    QImage image(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    plot->toPainter(&painter, size.width(), size.height());
    return image;
}

// The tight box of the figure in its own pixels, padded by 0.1 inch.
QRect tight_box(QCustomPlot* plot, const QSize& size, int figure_dpi) {
    return content_box(render_raster(plot, size, 1.0), int(std::lround(0.1 * figure_dpi)));
}

[[noreturn]] void cannot_write(const QString& path, const QString& why) {
    throw Error(QStringLiteral("Cannot write %1: %2").arg(path, why).toStdString());
}

// Puts the finished figure in place: written whole under a temporary name (unbuffered,
// so that a short write or a full disk is seen at once and not lost in a buffer), made
// durable, then renamed over the target with its folder made durable too; on any
// failure the earlier file stays as it was.
void store(const QString& path, const QByteArray& bytes) {
    write_atomically(QFile::encodeName(path).toStdString(), [&](const std::string& tmp_name) {
        QFile file(QFile::decodeName(QByteArray::fromStdString(tmp_name)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) cannot_write(path, file.errorString());
        qint64 done = 0;
        while (done < bytes.size()) {
            const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0) {
                const QString why = file.error() != QFileDevice::NoError ? file.errorString()
                                                                          : QStringLiteral("the disk took no more");
                cannot_write(path, why);
            }
            done += n;
        }
        file.close();
        if (file.error() != QFileDevice::NoError) cannot_write(path, file.errorString());
    });
}

QRect write_raster(QCustomPlot* plot, const QString& path, const QByteArray& format, int dpi, int figure_dpi) {
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        throw Error(QStringLiteral("Format '%1' is not supported (supported formats: eps, pdf, png, svg, tif, tiff)")
                        .arg(QString::fromLatin1(format))
                        .toStdString());
    }
    const QSize size = figure_size(plot);
    const double scale = double(dpi) / double(figure_dpi);
    const QImage full = render_raster(plot, size, scale);
    const QRect box = content_box(full, int(std::lround(0.1 * dpi)));
    QImage image = full.copy(box);
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (format == "tiff" || format == "tif") writer.setCompression(1);  // LZW
        if (!writer.write(image)) cannot_write(path, writer.errorString());
    }
    store(path, bytes);
    return QRectF(box.x() / scale, box.y() / scale, box.width() / scale, box.height() / scale).toAlignedRect();
}

// Paints the figure into a vector device whose page is the tight box.
void paint_vector(QCustomPlot* plot, QPaintDevice* device, const QSize& size, const QRect& box) {
    QCPPainter painter(device);
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-box.topLeft());
    plot->toPainter(&painter, size.width(), size.height());
}

// The PDF and SVG generators do not look at what their device's writes return, so
// they draw into memory, which cannot refuse, and the bytes are written with every
// write checked.
QRect render_pdf(QCustomPlot* plot, QByteArray& bytes, int dpi, int figure_dpi) {
    const QSize size = figure_size(plot);
    const QRect box = tight_box(plot, size, figure_dpi);
    // The figure's pixels are figure_dpi to the inch: a 10 x 6 inch figure is a page of
    // 720 x 432 points.
    set_vector_raster_scale(plot, double(dpi) / double(figure_dpi));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(figure_dpi);
    writer.setCreator(QStringLiteral("Solvanta"));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(box.width() * 72.0 / figure_dpi, box.height() * 72.0 / figure_dpi),
                                 QPageSize::Point, QString(), QPageSize::ExactMatch));
    paint_vector(plot, &writer, size, box);
    return box;
}

QRect write_pdf(QCustomPlot* plot, const QString& path, int dpi, int figure_dpi) {
    QByteArray bytes;
    const QRect box = render_pdf(plot, bytes, dpi, figure_dpi);
    store(path, bytes);
    return box;
}

QRect write_svg(QCustomPlot* plot, const QString& path, int dpi, int figure_dpi) {
    const QSize size = figure_size(plot);
    const QRect box = tight_box(plot, size, figure_dpi);
    set_vector_raster_scale(plot, double(dpi) / double(figure_dpi));
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator gen;
        gen.setOutputDevice(&buffer);
        gen.setSize(box.size());
        gen.setViewBox(QRect(QPoint(0, 0), box.size()));
        gen.setResolution(figure_dpi);
        gen.setTitle(QStringLiteral("Solvanta figure"));
        paint_vector(plot, &gen, size, box);
    }
    store(path, bytes);
    return box;
}

QRect write_eps(QCustomPlot* plot, const QString& path, int dpi, int figure_dpi) {
    QTemporaryDir tmp;
    if (!tmp.isValid()) throw Error("Cannot create a temporary folder for the EPS conversion");
    const QString pdf_path = tmp.filePath(QStringLiteral("figure.pdf"));
    const QRect box = write_pdf(plot, pdf_path, dpi, figure_dpi);
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdf_path);
    if (!doc || doc->isLocked() || doc->numPages() < 1) throw Error("Cannot read back the figure for EPS conversion");
    const QSizeF page = doc->page(0)->pageSizeF();  // points
    const QString eps_tmp = tmp.filePath(QStringLiteral("figure.eps"));
    std::unique_ptr<Poppler::PSConverter> ps = doc->psConverter();
    ps->setOutputFileName(eps_tmp);
    ps->setPageList({1});
    ps->setPaperWidth(int(std::lround(page.width())));
    ps->setPaperHeight(int(std::lround(page.height())));
    ps->setPSOptions(Poppler::PSConverter::PrintToEPS);
    if (!ps->convert()) throw Error(QStringLiteral("Cannot convert the figure to EPS for %1").arg(path).toStdString());
    QFile eps(eps_tmp);
    if (!eps.open(QIODevice::ReadOnly)) throw Error("Cannot read the converted EPS file");
    const QByteArray bytes = eps.readAll();
    if (eps.error() != QFileDevice::NoError || bytes.isEmpty()) throw Error("Cannot read the converted EPS file");
    store(path, bytes);
    return box;
}

}  // namespace

QRect save_figure(QCustomPlot* plot, const QString& path, const QString& format, int dpi, int figure_dpi) {
    // A file that cannot be replaced is refused before anything is drawn.
    check_replaceable(QFile::encodeName(path).toStdString());
    const QString f = format.toLower();
    if (f == QLatin1String("pdf")) return write_pdf(plot, path, dpi, figure_dpi);
    if (f == QLatin1String("svg")) return write_svg(plot, path, dpi, figure_dpi);
    if (f == QLatin1String("eps")) return write_eps(plot, path, dpi, figure_dpi);
    return write_raster(plot, path, f.toLatin1(), dpi, figure_dpi);
}

}  // namespace solvanta
