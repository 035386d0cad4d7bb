#pragma once
// The editor's text for assistive technology: the whole text, the caret and the selection in
// character offsets (Qt's accessible text interface, AT-SPI Text), with text-changed and
// caret-moved events.

#include "editor/VelLineList.h"

#include <QString>

#include <string>
#include <vector>

class CVelEditView;

namespace tv::edit {

// The text as assistive technology reads it: paragraphs joined by "\n", offsets in characters.
class AccessibleTextMap {
public:
    // paragraphs: the text (code page 932) with CR LF between paragraphs.
    void Build(const std::string& cp932);
    const QString& Text() const { return m_text; }
    // The character offset of a paragraph position (paragraphs from 1, byte offsets).
    int OffsetOf(VelParaPos pos) const;
    // The paragraph position of a character offset (limited to the text).
    VelParaPos PosOf(int offset) const;

private:
    QString m_text;
    std::vector<std::string> m_paras; // code page 932, without line ends
    std::vector<int> m_starts;        // character offset of each paragraph
};

// What changed between two texts: the first differing offset, the text taken out and put in.
struct TextChange {
    int position = 0;
    QString removed, inserted;
    bool operator==(const TextChange&) const = default;
};
TextChange textChange(const QString& old, const QString& now);

// Keeps a view's text map in step with the text and tells assistive technology what changed.
class EditAccessibility {
public:
    explicit EditAccessibility(CVelEditView* view) : m_view(view) {}
    // The current map (rebuilt when the text changed since the last call).
    const AccessibleTextMap& Map();
    // After the caret moved or the text changed: text-changed and caret-moved events.
    void CaretMoved();
    int CaretOffset();

    // Installs the factory that gives every editor view its accessible interface (once).
    static void InstallFactory();

private:
    bool refresh();

    CVelEditView* m_view;
    AccessibleTextMap m_map;
    unsigned m_generation = 0;
    const void* m_list = nullptr;
    bool m_built = false;
    int m_lastCaret = -1;
};

} // namespace tv::edit
