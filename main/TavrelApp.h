#pragma once
// The main program's start and end: the single-instance test first (a later start hands "activate"
// to the running one and ends), then the engine, speech and settings, the reset when Ctrl is held
// (or --reset is given), and the main frame; at the end the settings are written back and the engine
// and speech released.

#include "main/AppSettings.h"
#include "main/SingleInstance.h"

#include <QStringList>

#include <memory>

class CMainFrame;

class CTAVRELApp {
public:
    enum class Start {
        Running,    // the main frame is shown
        HandedOver, // another instance runs (exit 0)
        Refused,    // the program cannot start
    };

    CTAVRELApp();
    ~CTAVRELApp();

    Start InitInstance(const QStringList& arguments);
    // Only after Running or a refusal past the single-instance test: settings saved, engine ended.
    int ExitInstance();

    CMainFrame* MainFrame() const { return m_frame.get(); }
    tv::main::CAppSettings& Settings() { return m_settings; }

private:
    void onLine(const QByteArray& line);

    tv::main::CAppSettings m_settings;
    std::unique_ptr<tv::main::SingleInstance> m_instance;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_started = false;
};
