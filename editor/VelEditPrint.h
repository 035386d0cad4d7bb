#pragma once
// Printing for the editor: the two calls the control makes — the speaking print dialog, which
// reports the chosen page's size, and the print job, which takes the text line by line through the
// control's line enumeration (messages 1422, 1423), wraps it for the page with the document's own
// wrapper and prints it through platform/print — and their records.

#include "shared/BaseDialog.h"
#include "shared/KeyOperation.h"

#include <cstdint>
#include <string>

class QComboBox;
class QSpinBox;
class QWidget;

namespace tv::edit {

// Built by the control from the host's print record.
struct VelPrintDialogRecord {
    char printer[64];
    int16_t dialogWords[3]; // copies when the first is positive
    int16_t pad;
    int32_t pageWidth;  // out, points
    int32_t pageHeight; // out, points
};
static_assert(sizeof(VelPrintDialogRecord) == 80);

struct VelPrintJobRecord {
    char title[260];
    char face[32];
    int32_t size;
    int32_t fontSetting;
    int32_t tabWidth;
    int32_t switches[5];
    int32_t margins[4]; // top, bottom, left, right in points (left, top, right, bottom per mille for the dialog)
    int32_t kinsoku;
    const char* head;
    const char* tail;
    int32_t copies;
    char printer[64]; // the printer the dialog chose (empty: the default one)
};

// The print dialog: 1 OK (page size filled, printer and copies chosen; with a job record, its printer
// and copies set), 0 cancelled or no printer.
int PrintDialog(VelPrintDialogRecord& dialog, VelPrintJobRecord* job, QWidget* parent);
// Prints the editor's text (enumerated from its window); the pages printed, -1 on failure.
int PrintJob(const VelPrintJobRecord& job, QWidget* editorWindow);

} // namespace tv::edit

// The speaking print dialog: printer list, copies, OK and cancel.
class CVelPrintDlg : public CBaseDialog {
public:
    enum { IDC_PRINTER = 1100, IDC_COPIES = 1101 };
    explicit CVelPrintDlg(QWidget* parent = nullptr);

    std::string m_printer; // in and out (UTF-8)
    int m_copies = 1;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    QComboBox* m_list = nullptr;
    QSpinBox* m_copiesBox = nullptr;
    CKeyOperation m_keyOperation;
};
