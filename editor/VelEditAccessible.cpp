/*
 * Presents the editor's code page 932 text to assistive technology as one Unicode string with one
 * QChar for each character counted in the bytes, so an offset converts to a paragraph and byte
 * position and back. The interface object stores no text: its queries go through a map that is
 * rebuilt when the paragraph list or its generation differs from the last build. After an edit or
 * caret move, CaretMoved compares the old map text with the new and sends the events.
 */
#include "editor/VelEditAccessible.h"

#include "editor/VelEditDoc.h"
#include "editor/VelEditView.h"
#include "editor/VelParaList.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

#include <algorithm>

namespace tv::edit {

namespace {

// Characters in the first bytes of a paragraph (a valid lead and trail byte pair is one character).
int charsIn(const std::string& para, int bytes)
{
    // An offset inside a double-byte character counts that character as passed: 1 byte into a
    // two-byte character gives 1. A lead byte at the very end of the paragraph counts as one
    // character.
    bytes = std::clamp(bytes, 0, int(para.size()));
    int chars = 0;
    for (int i = 0; i < bytes; ++chars)
        i += cp::isLeadByte(static_cast<unsigned char>(para[size_t(i)])) && i + 1 < int(para.size()) ? 2 : 1;
    return chars;
}

// The byte offset of a character of a paragraph.
int bytesOf(const std::string& para, int chars)
{
    // Steps exactly as charsIn does, so the two are inverse at character boundaries; a count past
    // the end stops at the paragraph's size.
    int i = 0;
    for (int n = 0; n < chars && i < int(para.size()); ++n)
        i += cp::isLeadByte(static_cast<unsigned char>(para[size_t(i)])) && i + 1 < int(para.size()) ? 2 : 1;
    return i;
}

class VelEditAccessibleWidget : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit VelEditAccessibleWidget(CVelEditView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*, since with two base classes the text
        // interface lies at a different address from the object.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text has no children: the viewport would claim the focus with it.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.selectableText = true;
        s.editable = !view()->Ctrl().ReadOnly();
        s.readOnly = view()->Ctrl().ReadOnly();
        return s;
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        VelParaPos first, last;
        if (index != 0 || !ctrl().SelectionRange(&first, &last))
            return;
        // The editor's last position is the final selected character itself, while this interface
        // wants an exclusive end, hence the + 1; the limit holds it within the text.
        const AccessibleTextMap& m = map();
        *start = m.OffsetOf(first);
        *end = std::min<int>(m.OffsetOf(last) + 1, int(m.Text().size()));
    }
    int selectionCount() const override { return ctrl().HasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { ctrl().ClearSelection(); }
    void setSelection(int, int start, int end) override
    {
        if (end <= start)
            return ctrl().ClearSelection();
        const AccessibleTextMap& m = map();
        // Turns the exclusive end back into the last selected character, the reverse of
        // selection().
        ctrl().SelectRange(m.PosOf(start), m.PosOf(end - 1));
    }
    int cursorPosition() const override { return access().CaretOffset(); }
    void setCursorPosition(int position) override
    {
        ctrl().ClearSelection();
        ctrl().MoveCaretTo(map().PosOf(position));
    }
    QString text(int start, int end) const override
    {
        const QString& t = map().Text();
        start = std::clamp(start, 0, int(t.size()));
        // A negative end means up to the end of the text. start is limited first because
        // std::clamp needs its lower bound not to exceed the upper.
        end = end < 0 ? int(t.size()) : std::clamp(end, start, int(t.size()));
        return t.mid(start, end - start);
    }
    using QAccessibleWidget::text;
    int characterCount() const override { return int(map().Text().size()); }
    QRect characterRect(int offset) const override
    {
        // Only the character at the caret has a known rectangle; other offsets get an empty one.
        if (offset != access().CaretOffset())
            return {};
        const QRect caret = ctrl().CaretRect();
        return QRect(view()->viewport()->mapToGlobal(caret.topLeft()), caret.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        TextPos pos;
        bool past = false;
        if (ctrl().MouseHitTest(view()->viewport()->mapFromGlobal(point), pos, &past) & 0xF0000)
            return -1;
        return map().OffsetOf(ctrl().ParaPosOf(pos));
    }
    // Scrolls by moving the caret to start, so it also clears the selection.
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = offset;
        *end = offset + 1;
        return {};
    }

private:
    CVelEditView* view() const { return static_cast<CVelEditView*>(widget()); }
    CVelEditCtrl& ctrl() const { return view()->Ctrl(); }
    EditAccessibility& access() const { return view()->Accessibility(); }
    const AccessibleTextMap& map() const { return access().Map(); }
};

QAccessibleInterface* makeInterface(const QString&, QObject* object)
{
    if (auto* view = dynamic_cast<CVelEditView*>(object))
        return new VelEditAccessibleWidget(view);
    // Null lets Qt go on to its other factories for objects that are not editor views.
    return nullptr;
}

} // namespace

void AccessibleTextMap::Build(const std::string& cp932)
{
    m_paras.clear();
    m_starts.clear();
    size_t from = 0;
    while (true) {
        // Text ending in CR LF yields an empty last paragraph, and empty text yields one empty
        // paragraph, so after Build there is at least one. "a\r\n" becomes "a" and "", with starts
        // 0 and 2.
        const size_t end = cp932.find("\r\n", from);
        m_paras.push_back(cp932.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            break;
        from = end + 2;
    }
    m_text.clear();
    for (size_t i = 0; i < m_paras.size(); ++i) {
        m_starts.push_back(int(m_text.size()));
        QString para = tv::ui::toQt(m_paras[i]);
        // One character of the text for each code page 932 character, so offsets stay countable.
        const int chars = charsIn(m_paras[i], int(m_paras[i].size()));
        // Cuts a longer conversion and pads a shorter one, because OffsetOf and PosOf count
        // characters in the bytes, not in the converted string.
        para.resize(chars, QChar(u'\uFFFD'));
        m_text += para;
        if (i + 1 < m_paras.size())
            m_text += QChar(u'\n');
    }
}

int AccessibleTextMap::OffsetOf(VelParaPos pos) const
{
    if (m_paras.empty() || pos.para < 1)
        return 0;
    // A paragraph number past the end is taken as the last paragraph.
    const size_t i = std::min(size_t(pos.para), m_paras.size()) - 1;
    return m_starts[i] + charsIn(m_paras[i], pos.offset);
}

VelParaPos AccessibleTextMap::PosOf(int offset) const
{
    if (m_paras.empty())
        return {1, 0};
    offset = std::clamp(offset, 0, int(m_text.size()));
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    // The last paragraph starting at or before offset. For "ab" and "cd" the starts are 0 and 3:
    // offset 2, the line break, gives the end of paragraph 1, and offset 3 the start of paragraph
    // 2. The first start is 0, so the index cannot go below 0.
    const size_t i = size_t(after - m_starts.begin()) - 1;
    return {int(i) + 1, bytesOf(m_paras[i], offset - m_starts[i])};
}

TextChange textChange(const QString& old, const QString& now)
{
    const qsizetype shorter = std::min(old.size(), now.size());
    qsizetype head = 0;
    while (head < shorter && old[head] == now[head])
        ++head;
    qsizetype tail = 0;
    // The tail may not reach into the head, or repeated characters would count twice: "aaa" to
    // "aa" has head 2 and tail 0, so one "a" is removed at 2.
    while (tail < shorter - head && old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    return {int(head), old.mid(head, old.size() - head - tail), now.mid(head, now.size() - head - tail)};
}

bool EditAccessibility::refresh()
{
    const CVelParaList* list = m_view->Ctrl().Doc().Paras();
    // The list pointer is compared too, since a different list could have the same generation
    // number.
    if (m_built && list == m_list && list->Generation() == m_generation)
        return false;
    m_map.Build(m_view->Ctrl().Text());
    m_list = list;
    m_generation = list->Generation();
    m_built = true;
    return true;
}

const AccessibleTextMap& EditAccessibility::Map()
{
    refresh();
    return m_map;
}

int EditAccessibility::CaretOffset()
{
    CVelEditCtrl& ctrl = m_view->Ctrl();
    return Map().OffsetOf(ctrl.ParaPosOf(ctrl.Caret()));
}

void EditAccessibility::CaretMoved()
{
    if (!QAccessible::isActive())
        return;
    // Both are taken before refresh() overwrites the map. Without an earlier build there is
    // nothing to compare with, so the first one sends no text change.
    const bool had = m_built;
    const QString old = m_map.Text();
    if (refresh() && had) {
        const TextChange change = textChange(old, m_map.Text());
        QAccessibleTextUpdateEvent event(m_view, change.position, change.removed, change.inserted);
        QAccessible::updateAccessibility(&event);
    }
    // Comes after the text event, so the offset refers to text already announced. m_lastCaret
    // starts at -1, which no offset equals, so the first pass reports the caret.
    const int caret = CaretOffset();
    if (caret != m_lastCaret) {
        m_lastCaret = caret;
        QAccessibleTextCursorEvent event(m_view, caret);
        QAccessible::updateAccessibility(&event);
    }
}

void EditAccessibility::InstallFactory()
{
    // The static's initializer runs once, so repeated calls do not register the factory again.
    static const bool installed = (QAccessible::installFactory(makeInterface), true);
    (void)installed;
}

} // namespace tv::edit
