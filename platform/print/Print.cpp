/*
 * Lays out text lines on pages and draws them through Qt, on a printer or into a PDF file. A
 * process-wide list of PDF targets decides which: while it holds entries, printer names are looked
 * up there, otherwise among the system's printers. Measuring and printing share the same choice of
 * printer and font. The column count tells how wide lines may be wrapped; the print loop then
 * pulls them one by one and starts a new page when the next line would not fit.
 */
#include "platform/print/Print.h"

#include "platform/fonts/Fonts.h"

#include <QDate>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace tv::print {

namespace {

// The path is both the output file and the name by which a job picks this target.
struct PdfTarget {
    std::string path;
    PageSize page;
};

// Held for each access to g_pdf; makePrinter copies its target out, so the Qt work runs without
// the lock.
std::mutex g_mutex;
std::vector<PdfTarget> g_pdf;

// A printer set up for a job: a PDF target (the named one, else the first), else the named
// printer, else the default one.
std::unique_ptr<QPrinter> makePrinter(const std::string& name)
{
    std::optional<PdfTarget> pdf;
    {
        std::lock_guard lock(g_mutex);
        // The first target is the fallback and a match by name replaces it. With a.pdf and b.pdf
        // set, "b.pdf" picks the second and an empty name the first, while "c.pdf" is left with
        // the first and turned away by the test below.
        for (const PdfTarget& t : g_pdf)
            if (!pdf || t.path == name)
                pdf = t;
        if (pdf && !name.empty() && pdf->path != name)
            return nullptr; // no such target
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (pdf) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf->path));
        printer->setPageSize(QPageSize(QSizeF(pdf->page.width, pdf->page.height), QPageSize::Point));
        return printer;
    }
    const QPrinterInfo info =
        name.empty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(QString::fromStdString(name));
    if (info.isNull())
        return nullptr;
    printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    return printer;
}

QFont jobFont(const PrintJob& job, int dpiY)
{
    // Sizes below 4 points are raised to 4. The dpi sets the unit of the font's metrics: 72 for
    // points, the printer's resolution for drawing.
    return tv::fonts::createFont(job.face.empty() ? std::string_view("FixedSys") : std::string_view(job.face),
                                 std::max(40, job.sizeTenths), job.bold ? 700 : 400, dpiY);
}

} // namespace

void setPdfOutput(const std::string& path)
{
    std::lock_guard lock(g_mutex);
    // Targets from addPdfTarget are dropped too; with an empty path the list stays empty and jobs
    // go to the printers again.
    g_pdf.clear();
    if (!path.empty())
        g_pdf.push_back({path, {595, 842}}); // A4
}

void addPdfTarget(const std::string& path, PageSize page)
{
    std::lock_guard lock(g_mutex);
    g_pdf.push_back({path, page});
}

std::string pdfOutput()
{
    std::lock_guard lock(g_mutex);
    return g_pdf.empty() ? std::string() : g_pdf.front().path;
}

std::vector<std::string> printerNames()
{
    std::vector<std::string> names;
    {
        std::lock_guard lock(g_mutex);
        for (const PdfTarget& t : g_pdf)
            names.push_back(t.path);
    }
    if (!names.empty())
        return names;
    const QString def = QPrinterInfo::defaultPrinterName();
    if (!def.isEmpty())
        names.push_back(def.toStdString());
    // The default is already at the front, so it is passed over here.
    for (const QString& n : QPrinterInfo::availablePrinterNames())
        if (n != def)
            names.push_back(n.toStdString());
    return names;
}

PageSize pageSize(const std::string& printer)
{
    const std::unique_ptr<QPrinter> p = makePrinter(printer);
    if (p == nullptr)
        return {};
    const QRectF full = p->pageLayout().fullRect(QPageLayout::Point);
    // Adding 0.5 before the cut rounds to the nearest point: 841.89 becomes 842.
    return {static_cast<int>(full.width() + 0.5), static_cast<int>(full.height() + 0.5)};
}

int columnsPerLine(const PrintJob& job)
{
    const PageSize page = pageSize(job.printer);
    // At 72 dpi a pixel is a point, so the cell width can divide a page width given in points.
    const QFontMetrics fm(jobFont(job, 72));
    const int cell = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    // Matches the seven characters of "000000 " that printLines sets aside for the number.
    const int numbers = job.lineNumbers ? 7 : 0;
    // A width of 595 with margins of 50 and a cell of 5 gives 99 columns, or 92 with line numbers.
    // Without a printer the width is 0 and the minimum of 8 applies.
    return std::max(8, (page.width - job.left - job.right) / cell - numbers);
}

int printLines(const PrintJob& job, const std::function<bool(PrintLine&)>& next)
{
    const std::unique_ptr<QPrinter> printer = makePrinter(job.printer);
    if (printer == nullptr)
        return -1;
    printer->setCopyCount(std::max(1, job.copies));
    printer->setDocName(QString::fromStdString(job.title));
    // Puts the origin at the corner of the paper, so the margins have to be added by hand below.
    printer->setFullPage(true);
    QPainter p;
    if (!p.begin(printer.get()))
        return -1;
    // At 720 dpi the scale is 10, and a margin of 36 points becomes 360 units.
    const double scale = printer->resolution() / 72.0; // points to device units
    const QFont font = jobFont(job, printer->resolution());
    p.setFont(font);
    const QFontMetrics fm(font, printer.get());
    const int lineHeight = fm.lineSpacing();
    const QRect page = printer->pageLayout().fullRectPixels(printer->resolution());
    const int left = static_cast<int>(job.left * scale), right = page.width() - static_cast<int>(job.right * scale);
    const int top = static_cast<int>(job.top * scale), bottom = page.height() - static_cast<int>(job.bottom * scale);
    const int numberWidth = job.lineNumbers ? fm.horizontalAdvance(QStringLiteral("000000 ")) : 0;
    const bool header = job.titleHeader || job.dateHeader;
    const QString title = QString::fromStdString(job.title);
    int pages = 0;
    // The baseline of the next line in device units, as drawText expects it; hence the ascent
    // added at the top of a page.
    int y = 0;
    auto startPage = [&] {
        // begin has already opened the first page, so newPage is for later ones only.
        if (pages > 0)
            printer->newPage();
        ++pages;
        y = top + fm.ascent();
        if (header) {
            if (job.titleHeader)
                p.drawText(left, y, title);
            if (job.dateHeader) {
                const QString date = QDate::currentDate().toString(Qt::ISODate);
                p.drawText(right - fm.horizontalAdvance(date), y, date);
            }
            y += 2 * lineHeight;
        }
        if (job.pageNumbers) {
            const QString n = QStringLiteral("- %1 -").arg(pages);
            p.drawText((left + right - fm.horizontalAdvance(n)) / 2, bottom - fm.descent(), n);
        }
    };
    // The page number gets two line heights at the bottom that text may not enter.
    const int lastLine = bottom - (job.pageNumbers ? 2 * lineHeight : 0);
    PrintLine line;
    // Comes before the first line is asked for, so a job without lines still prints one page.
    startPage();
    while (next(line)) {
        if (y + fm.descent() > lastLine)
            startPage();
        if (job.lineNumbers && line.number > 0)
            p.drawText(left, y, QString::number(line.number));
        p.drawText(left + numberWidth, y, QString::fromStdString(line.text));
        y += lineHeight;
        // Clears the number too, so a paragraph's number is not repeated on a following line for
        // which next() sets only the text.
        line = {};
    }
    p.end();
    return pages;
}

} // namespace tv::print
