#pragma once
// The address book's picker as the shortcut book meets it, standing in for TvAdList's windows in
// the shortcut book's tests (exported as PickerStandIn).

#include "shared/AddressRec.h"

#include <string>
#include <vector>

struct PickerState {
    // What the picker got, in order: "mode:<n>" (WM_PMX_ADDRPICKMODE), "find:<text>" (WM_PMX_ADDRFIND,
    // code page 932), "getsel:<count>" (WM_PMX_ADDRGETSEL).
    std::vector<std::string> log;
    ADDRESSREC chosen{};  // handed out by WM_PMX_ADDRGETSEL
    int getSelAnswer = 1; // its result
    int opened = 0;       // controls made so far
    int alive = 0;        // controls that exist
    // The user's actions in the live picker: choose (code 23 to the parent), or Escape (the picker
    // closes itself).
    void (*choose)() = nullptr;
    void (*escape)() = nullptr;
};

using PFN_PickerStandIn = PickerState* (*)();
