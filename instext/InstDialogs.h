#pragma once
// The installer's dialogs, run through CTableDialog with a hidden host window each: the destination
// folder, the program selection, the machine type and the braille product's first key mode. Results
// of the step dialogs: 1 next, 2 back, 0 cancel.

namespace tv::inst {

// Resource numbers and control ids of the dialogs.
enum : int {
    IDD_PROGRAMSELECT = 129,
    IDD_DESTFOLDER = 130,
    IDD_NEWFOLDER = 132,
    IDD_MACHINETYPE = 133,
    IDD_KEYMODE = 134,
    IDD_KEYMODE8 = 135,
    IDC_BACK = 1000,
    IDC_DESTPATH = 1002,
    IDC_QUESTION = 1004,
};

// Host messages.
enum : unsigned {
    WM_HOST_CONFIRMINIT = 0x662,
    WM_HOST_VALIDATE = 0x663,
    WM_HOST_BACK = 0x664,
    WM_HOST_SELECTINIT = 0x665,
};

// Registers the dialog templates (once).
void registerDialogTemplates();

int runDestFolderDialog(char* path);
int runProgramSelectDialog(int mode, const char* source, int* screenReader, int* brailleInput, int* editor,
                           int* accessories, int* speechEngine, int* brailleInput8);
int runMachineTypeDialog();
void runKeyModeDialog(int version8);

} // namespace tv::inst
