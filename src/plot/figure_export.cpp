#include "figure_export.h"

#include <QImageWriter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTemporaryDir>
#include <QFileInfo>

#include <poppler-qt6.h>

#include "error.h"
#include "spectrogram_image.h"

namespace solvanta {

namespace {

QSize figure_size(QCustomPlot* plot) {
    QSize s = plot->size();
    if (s.width() < 2 || s.height() < 2 || !plot->testAttribute(Qt::WA_Resized)) {
        if (!plot->isVisible()) s = static_cast<QWidget*>(plot)->sizeHint();
    }
    return s.expandedTo(QSize(2, 2));
}

// Sets the raster resolution used for spectrogram images on vector devices, for the
// duration of one export.
class VectorRasterScale {
public:
    VectorRasterScale(QCustomPlot* plot, double scale) : plot_(plot) {
        for (int i = 0; i < plot->plottableCount(); ++i)
            if (auto* img = qobject_cast<SpectrogramImage*>(plot->plottable(i))) img->set_vector_raster_scale(scale);
    }

private:
    QCustomPlot* plot_;
};

void commit(QSaveFile& file, const QString& path) {
    if (!file.commit()) throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

void open_save_file(QSaveFile& file, const QString& path) {
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    }
}

void write_raster(QCustomPlot* plot, const QString& path, const QByteArray& format, int dpi, int figure_dpi) {
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        throw Error(QStringLiteral("Format '%1' is not supported (supported formats: eps, pdf, png, svg, tif, tiff)")
                        .arg(QString::fromLatin1(format))
                        .toStdString());
    }
    const QSize size = figure_size(plot);
    const double scale = double(dpi) / double(figure_dpi);
    QImage image(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    {
        QCPPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        plot->toPainter(&painter, size.width(), size.height());
    }
    QSaveFile file(path);
    open_save_file(file, path);
    QImageWriter writer(&file, format);
    if (format == "tiff" || format == "tif") writer.setCompression(1);  // LZW
    if (!writer.write(image)) {
        file.cancelWriting();
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString()).toStdString());
    }
    commit(file, path);
}

void paint_vector(QCustomPlot* plot, QPaintDevice* device, const QSize& size) {
    QCPPainter painter(device);
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.setRenderHint(QPainter::Antialiasing);
    plot->toPainter(&painter, size.width(), size.height());
}

void write_pdf_to(QCustomPlot* plot, QIODevice* device, int dpi) {
    const QSize size = figure_size(plot);
    VectorRasterScale raster(plot, double(dpi) / 96.0);
    QPdfWriter writer(device);
    writer.setResolution(96);
    writer.setCreator(QStringLiteral("Solvanta"));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(size.width() * 72.0 / 96.0, size.height() * 72.0 / 96.0), QPageSize::Point,
                                 QString(), QPageSize::ExactMatch));
    paint_vector(plot, &writer, size);
}

void write_pdf(QCustomPlot* plot, const QString& path, int dpi) {
    QSaveFile file(path);
    open_save_file(file, path);
    write_pdf_to(plot, &file, dpi);
    commit(file, path);
}

void write_svg(QCustomPlot* plot, const QString& path, int dpi) {
    const QSize size = figure_size(plot);
    VectorRasterScale raster(plot, double(dpi) / 96.0);
    QSaveFile file(path);
    open_save_file(file, path);
    {
        QSvgGenerator gen;
        gen.setOutputDevice(&file);
        gen.setSize(size);
        gen.setViewBox(QRect(QPoint(0, 0), size));
        gen.setResolution(96);
        gen.setTitle(QStringLiteral("Solvanta figure"));
        paint_vector(plot, &gen, size);
    }
    commit(file, path);
}

void write_eps(QCustomPlot* plot, const QString& path, int dpi) {
    QTemporaryDir tmp;
    if (!tmp.isValid()) throw Error("Cannot create a temporary folder for the EPS conversion");
    const QString pdf_path = tmp.filePath(QStringLiteral("figure.pdf"));
    write_pdf(plot, pdf_path, dpi);
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdf_path);
    if (!doc || doc->isLocked() || doc->numPages() < 1) throw Error("Cannot read back the figure for EPS conversion");
    const QSizeF page = doc->page(0)->pageSizeF();  // points
    // Convert into a temporary file beside the target, then rename into place.
    QFileInfo target(path);
    QSaveFile out(path);
    open_save_file(out, path);
    const QString eps_tmp = tmp.filePath(QStringLiteral("figure.eps"));
    std::unique_ptr<Poppler::PSConverter> ps = doc->psConverter();
    ps->setOutputFileName(eps_tmp);
    ps->setPageList({1});
    ps->setPaperWidth(int(std::lround(page.width())));
    ps->setPaperHeight(int(std::lround(page.height())));
    ps->setPSOptions(Poppler::PSConverter::PrintToEPS);
    if (!ps->convert()) {
        out.cancelWriting();
        throw Error(QStringLiteral("Cannot convert the figure to EPS for %1").arg(path).toStdString());
    }
    QFile eps(eps_tmp);
    if (!eps.open(QIODevice::ReadOnly)) throw Error("Cannot read the converted EPS file");
    out.write(eps.readAll());
    commit(out, path);
}

}  // namespace

void save_figure(QCustomPlot* plot, const QString& path, const QString& format, int dpi, int figure_dpi) {
    const QString f = format.toLower();
    if (f == QLatin1String("pdf")) return write_pdf(plot, path, dpi);
    if (f == QLatin1String("svg")) return write_svg(plot, path, dpi);
    if (f == QLatin1String("eps")) return write_eps(plot, path, dpi);
    write_raster(plot, path, f.toLatin1(), dpi, figure_dpi);
}

}  // namespace solvanta
