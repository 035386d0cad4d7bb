#pragma once
// Text printing over Qt PrintSupport. The caller hands already wrapped lines; this layer lays them
// out on pages (optional title header, date, line numbers, page numbers), draws them with
// QPainter on a QPrinter and reports the pages printed. Jobs may be routed into a PDF file in
// place of a printer (tests, previews).

#include <functional>
#include <string>
#include <vector>

namespace tv::print {

// The full page of a printer in points.
struct PageSize {
    int width = 0;
    int height = 0;
};

// The printers of the system, the default first; with PDF targets set, their file names alone.
std::vector<std::string> printerNames();
// Routes later jobs and page sizes into this PDF file (UTF-8 path, an A4 page), the only target;
// empty: back to the printers.
void setPdfOutput(const std::string& path);
// Adds a further PDF target named by its path, with its own page; the first one is the default.
void addPdfTarget(const std::string& path, PageSize page);
// The default PDF target; empty when jobs go to the printers.
std::string pdfOutput();

// The full page of a printer (empty name: the default one) in points; {0, 0} without a printer.
PageSize pageSize(const std::string& printer);

// One printed line: its text (UTF-8) and, for a paragraph's first line, the paragraph number.
struct PrintLine {
    std::string text;
    int number = 0;
};

struct PrintJob {
    std::string printer; // empty: the default printer
    int copies = 1;
    std::string title;    // UTF-8
    std::string face;     // code page 932 face name of the settings
    int sizeTenths = 105; // tenths of a point
    bool bold = false;
    bool titleHeader = true;
    bool lineNumbers = false;
    bool dateHeader = false;
    bool pageNumbers = true;
    // margins in points
    int top = 0, bottom = 0, left = 0, right = 0;
};

// Columns of half-width cells that fit between the margins with the job's font; at least 8.
int columnsPerLine(const PrintJob& job);

// Prints the lines that next() delivers until it returns false. The number of pages printed, or
// -1 when the printer or the file could not be opened.
int printLines(const PrintJob& job, const std::function<bool(PrintLine&)>& next);

} // namespace tv::print
