// SPDX-License-Identifier: MIT
#include "shell/desktop_windows.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <windows.h>
// windows.h first: the shell's interfaces need its types.
#include <shobjidl.h>

namespace {

/// Korvana's own icon from its resources, at the size the notification area shows: the
/// application has no window icon of its own on Windows, and a tray icon without one never
/// shows its messages.
QIcon ProgramIcon()
{
    auto* icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    if (icon == nullptr) {
        return QApplication::windowIcon();
    }
    QIcon program(QPixmap::fromImage(QImage::fromHICON(icon)));
    DestroyIcon(icon);
    return program;
}

HWND WindowOf(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget != nullptr ? reinterpret_cast<HWND>(widget->window()->winId()) : nullptr;
}

}  // namespace

DesktopWindows::DesktopWindows(QObject* parent) : Desktop(parent)
{
    // COM is started on the window thread by Qt's Windows integration.
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&m_taskbar))) ||
        FAILED(m_taskbar->HrInit())) {
        if (m_taskbar != nullptr) {
            m_taskbar->Release();
        }
        m_taskbar = nullptr;
    }
}

DesktopWindows::~DesktopWindows()
{
    KeepAwake(false);
    if (m_taskbar != nullptr) {
        m_taskbar->Release();
    }
}

void DesktopWindows::Notify(const QString& summary, const QString& body, const QString& file,
                            const QString& folder, const QString&, const QString&)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    if (m_tray == nullptr) {
        m_tray = new QSystemTrayIcon(ProgramIcon(), this);
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            if (!m_lastFile.isEmpty()) {
                Q_EMIT openRequested(m_lastFile);
            }
        });
    }
    // The icon shows only while it has something to tell.
    m_tray->show();
    // A burst's notice has a folder only: a click shows it.
    m_lastFile = file.isEmpty() ? folder : file;
    m_tray->showMessage(summary, body, QSystemTrayIcon::Information, 10000);
}

void DesktopWindows::SetProgress(const LauncherState& state)
{
    if (m_launcher == state) {
        return;
    }
    m_launcher = state;
    HWND window = WindowOf(parent());
    if (m_taskbar == nullptr || window == nullptr) {
        return;
    }
    if (state.count == 0) {
        m_taskbar->SetProgressState(window, TBPF_NOPROGRESS);
        return;
    }
    m_taskbar->SetProgressState(window, TBPF_NORMAL);
    const double fraction = state.progress < 0 ? 0 : state.progress > 1 ? 1 : state.progress;
    m_taskbar->SetProgressValue(window, static_cast<ULONGLONG>(fraction * 1000), 1000);
}

void DesktopWindows::KeepAwake(bool on)
{
    if (on == m_awake) {
        return;
    }
    m_awake = on;
    // The computer, not the screen: a download needs no one to watch it.
    SetThreadExecutionState(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

Desktop* MakeDesktop(QObject* parent)
{
    return new DesktopWindows(parent);
}
