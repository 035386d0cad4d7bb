#pragma once
// The shortcut book's window: the list of the nine numbers, and the address book nested as a picker
// to fill the current number (Enter).

#include "pmx/PmxFrame.h"

#include <QPointer>

class CShListView;

class CShListFrame : public CPmxFrame {
public:
    CShListFrame();
    ~CShListFrame() override;

    BOOL CreateAsFrame(QWidget* parent, DWORD32 style) override;
    int DestroyAsFrame() override;
    BOOL OnCreateClient() override;

    CShListView* List() const { return m_list; }

protected:
    void OnPmxNotify(unsigned code, LPARAM value) override;

private:
    void OnRegister();
    void takePickedAddress();
    void deleteBook();

    CShListView* m_list = nullptr;
    std::string m_path;
    void* m_adModule = nullptr;
    QPointer<CPmxFrame> m_book; // the nested address book; null once it is gone
    intptr_t m_prevEventProc = 0;
    bool m_eventProcSet = false;
};
