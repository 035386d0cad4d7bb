#pragma once
// Combo boxes for assistive technology named by their label: Qt on Linux names a combo box by its
// current value, so a screen reader would say the value twice and never what the box is for.

namespace tv::ui {

// Installs (once per process) the accessible interface that names every combo box by its
// accessible name, else by the text of the label whose buddy it is; its value stays the current text.
void nameComboBoxesByLabel();

} // namespace tv::ui
