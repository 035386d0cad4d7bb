#pragma once
// Range-selection mode: the user marks a range by moving the caret while a guidance tip shows and
// speaks what to do next; Space switches between characters and lines, Enter confirms.

#include "shared/VelGuideTip.h"

#include <string>

class CVelEditCtrl;

class CVelRangeMode {
public:
    explicit CVelRangeMode(CVelEditCtrl* ctrl, int pendingCommand);
    virtual ~CVelRangeMode();
    CVelRangeMode(const CVelRangeMode&) = delete;
    CVelRangeMode& operator=(const CVelRangeMode&) = delete;

    // unitRequest: 0 keep the unit, 1 characters, 2 lines. False when a selection is active.
    virtual bool Start(int unitRequest);
    // Speaks the end position; true: the mode ends (the selection stays).
    virtual bool Confirm();
    // Toggles the unit.
    virtual void Advance();
    virtual std::string AppendName(const std::string& text) const;

    int PendingCommand() const { return pending_; }
    void HideTip();
    void ShowTip(bool speak);

private:
    void SetTipTexts();

    CVelEditCtrl* ctrl_;
    CVelGuideTip tip_;
    int pending_;
};
