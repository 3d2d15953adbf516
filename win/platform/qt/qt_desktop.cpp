// SPDX-License-Identifier: GPL-3.0-or-later
// QtDesktop on Qt 6 Widgets. The main window's client surface lives in the
// layer's model; the central widget paints straight from it, so uncovering
// the window needs no help from the program. User actions (menu commands,
// Close, state changes, new client sizes) are queued and handed out by
// next_event; while a box or dialog runs its own event loop, a new client
// size is served at once so the window procedure still paints.
#include "qt_desktop.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>

#include "icon_image.h"
#include "model.h"
#include "qt_file_dialog.h"

namespace {

// A size in Qt's device-independent pixels as device pixels, which are the
// client area's pixels: on a scaled screen the program still draws one
// picture pixel to one pixel of the screen.
ClientSize device_size(int width, int height, qreal ratio) {
    auto pixels = [ratio](int length) {
        return static_cast<std::int16_t>(std::clamp<qint64>(qRound64(length * ratio), 0, 0x7FFF));
    };
    return {pixels(width), pixels(height)};
}

// Shows a window's client surface, one surface pixel to one device pixel,
// and reports the size it is given.
class SurfaceWidget final : public QWidget {
public:
    explicit SurfaceWidget(QtDesktop::Parts& parts) : parts_(parts) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(1, 1);
    }
    HWND window = 0;

    ClientSize client_size() const { return device_size(width(), height(), devicePixelRatioF()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QtDesktop::Parts& parts_;
};

class MainWindow final : public QMainWindow {
public:
    explicit MainWindow(QtDesktop::Parts& parts) : parts_(parts) {}
    HWND window = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QtDesktop::Parts& parts_;
};

QString text_of(const char* text) { return QString::fromLocal8Bit(text != nullptr ? text : ""); }

std::string menu_signature(HMENU menu) {
    std::string signature;
    for (WORD i = 0; i < menu_item_count(menu); ++i) {
        MenuItemView item;
        menu_item(menu, i, item);
        signature += item.text != nullptr ? item.text : "-";
        signature += '#' + std::to_string(item.id);
        if (item.popup != 0) {
            signature += '{' + menu_signature(item.popup) + '}';
        }
        signature += ';';
    }
    return signature;
}

bool has_system_command(HMENU menu, WORD command) {
    for (WORD i = 0; i < menu_item_count(menu); ++i) {
        MenuItemView item;
        menu_item(menu, i, item);
        if (item.popup == 0 && item.text != nullptr && item.id == command) {
            return true;
        }
    }
    return false;
}

}  // namespace

struct QtDesktop::Parts {
    Parts(int& argc, char** argv) : application(argc, argv) {
        QApplication::setQuitOnLastWindowClosed(false);
    }

    QApplication application;
    MainWindow* main = nullptr;
    SurfaceWidget* surface = nullptr;
    std::deque<UserEvent> events;
    int modal_depth = 0;
    bool waiting = false;
    std::string menu_shown;
    bool placing = false;  // the desktop itself changes the window's state
    bool sizable = true;   // the window's style has a thick frame

    void push(UserEvent event) { events.push_back(event); }

    void build_window(HWND window) {
        main = new MainWindow(*this);
        main->window = window;
        surface = new SurfaceWidget(*this);
        surface->window = window;
        main->setCentralWidget(surface);
    }

    void build_menu_bar(const WindowView& view) {
        std::string signature = menu_signature(view.menu_bar);
        if (signature == menu_shown) {
            return;
        }
        menu_shown = signature;
        QMenuBar* bar = main->menuBar();
        bar->clear();
        for (WORD i = 0; i < menu_item_count(view.menu_bar); ++i) {
            MenuItemView item;
            menu_item(view.menu_bar, i, item);
            if (item.popup == 0) {
                add_action(bar->addAction(text_of(item.text)), view.handle, item.id);
                continue;
            }
            QMenu* popup = bar->addMenu(text_of(item.text));
            for (WORD k = 0; k < menu_item_count(item.popup); ++k) {
                MenuItemView entry;
                menu_item(item.popup, k, entry);
                if (entry.text == nullptr) {
                    popup->addSeparator();
                } else {
                    add_action(popup->addAction(text_of(entry.text)), view.handle, entry.id);
                }
            }
        }
    }

    void add_action(QAction* action, HWND window, WORD id) {
        QObject::connect(action, &QAction::triggered, main, [this, window, id] {
            push({UserEventKind::command, window, id, {}, {}});
        });
    }

    void apply_flags(const WindowView& view) {
        Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (view.style & WS_SYSMENU) {
            flags |= Qt::WindowSystemMenuHint;
            if (has_system_command(view.system_menu, SC_CLOSE)) {
                flags |= Qt::WindowCloseButtonHint;
            }
        }
        if (view.style & WS_MINIMIZEBOX) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if (view.style & WS_MAXIMIZEBOX) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
        if (main->windowFlags() != flags) {
            main->setWindowFlags(flags);
        }
        sizable = (view.style & WS_THICKFRAME) != 0;
        if (sizable && main->minimumSize() == main->maximumSize()) {
            main->setMinimumSize(0, 0);
            main->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
    }

    // A maximized window without a thick frame cannot be sized: the window
    // manager is told so (its minimum and maximum size are one), and since a
    // manager does not maximize a window it may not size, the window is
    // placed over the screen's free area by hand, its frame at the top left.
    void fill_screen() {
        QScreen* screen = main->screen();
        if (screen == nullptr || main->isMinimized()) {
            return;
        }
        const QRect area = screen->availableGeometry();
        const QRect frame = main->frameGeometry();
        const QRect inner = main->geometry();
        const QSize client(area.width() - (frame.width() - inner.width()),
                           area.height() - (frame.height() - inner.height()));
        const bool was_placing = placing;
        placing = true;
        if (main->minimumSize() != client || main->maximumSize() != client) {
            main->setFixedSize(client);
        }
        if (main->pos() != area.topLeft()) {
            main->move(area.topLeft());
        }
        placing = was_placing;
    }

    bool fills_screen() const {
        WindowView view;
        return main != nullptr && !sizable && !main->isMinimized() && window_view(main->window, view) &&
               view.state == ShowState::maximized;
    }

    void apply_state(ShowState state) {
        placing = true;
        switch (state) {
        case ShowState::hidden: main->hide(); break;
        case ShowState::minimized:
            if (!main->isMinimized()) {
                main->showMinimized();
            }
            break;
        case ShowState::maximized:
            if (!sizable) {
                // Fixed before it is first shown, so that the window manager
                // never offers to size or maximize it; placed again once the
                // frame is known.
                fill_screen();
                if (main->isMinimized() || main->isMaximized() || !main->isVisible()) {
                    main->showNormal();
                }
                fill_screen();
            } else if (!main->isMaximized() || !main->isVisible()) {
                // Sized to the screen first, for a display without a window
                // manager that would carry out the maximized state.
                if (QScreen* screen = main->screen()) {
                    main->setGeometry(screen->availableGeometry());
                }
                main->showMaximized();
            }
            break;
        case ShowState::normal:
            if (main->isMaximized() || main->isMinimized() || !main->isVisible()) {
                main->showNormal();
            }
            break;
        }
        placing = false;
    }

    void report_size() {
        if (main == nullptr || surface == nullptr || main->isMinimized()) {
            return;
        }
        const ClientSize size = surface->client_size();
        if (modal_depth > 0) {
            serve_resize(surface->window, size);
        } else {
            push({UserEventKind::resize, surface->window, 0, {}, size});
        }
    }

    // The window manager changed the window's state: a minimized window that
    // comes back is restored by the model. A window that cannot be sized
    // and is asked to maximize (title bar, window menu) hands the request to
    // the program as SC_MAXIMIZE and keeps its place and size; a sizable
    // maximized one that the manager restores is maximized again.
    void state_changed(Qt::WindowStates old_states) {
        if (placing || main == nullptr) {
            return;
        }
        WindowView view;
        if (!window_view(main->window, view)) {
            return;
        }
        if ((old_states & Qt::WindowMinimized) && !main->isMinimized()) {
            push({UserEventKind::restore, main->window, 0, {}, {}});
        } else if (main->isMinimized()) {
            if (view.state != ShowState::minimized) {
                push({UserEventKind::system_command, main->window, SC_MINIMIZE, {}, {}});
            }
        } else if (!sizable && main->isMaximized()) {
            push({UserEventKind::system_command, main->window, SC_MAXIMIZE, {}, {}});
            placing = true;
            main->showNormal();
            placing = false;
            if (view.state == ShowState::maximized) {
                fill_screen();
            }
        } else if (sizable && view.state == ShowState::maximized && !main->isMaximized()) {
            placing = true;
            main->showMaximized();
            placing = false;
        }
    }
};

void SurfaceWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    SurfaceView view = window_surface(window);
    if (view.pixels == nullptr) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    QImage image(reinterpret_cast<const uchar*>(view.pixels), view.width, view.height,
                 static_cast<qsizetype>(view.width) * 4, QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatioF());
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(QPointF(0, 0), image);
}

void SurfaceWidget::resizeEvent(QResizeEvent* /*event*/) { parts_.report_size(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window goes only when the program destroys it.
    event->ignore();
    parts_.push({UserEventKind::system_command, window, SC_CLOSE, {}, {}});
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        parts_.state_changed(static_cast<QWindowStateChangeEvent*>(event)->oldState());
    }
    QMainWindow::changeEvent(event);
}

// The frame arrives (or changes) after the window is shown: the window is
// placed again so that the frame, not the client, fills the screen.
void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!parts_.placing && parts_.fills_screen()) {
        parts_.fill_screen();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!parts_.placing && parts_.fills_screen()) {
        parts_.fill_screen();
    }
}

QtDesktop::QtDesktop(int& argc, char** argv) : parts_(std::make_unique<Parts>(argc, argv)) {}

QtDesktop::~QtDesktop() {
    if (parts_->waiting) {
        QGuiApplication::restoreOverrideCursor();
    }
    delete parts_->main;
}

ClientSize QtDesktop::client_size_for(DWORD /*style*/, ShowState state, ClientSize requested) {
    Parts& p = *parts_;
    if (state != ShowState::maximized) {
        return requested;
    }
    if (p.main != nullptr && p.main->isVisible() && !p.main->isMinimized() && p.surface != nullptr) {
        return p.surface->client_size();
    }
    // Not shown yet: the screen less the menu bar; the first resize corrects it.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const int menu = p.main != nullptr ? p.main->menuBar()->sizeHint().height() : 0;
    return device_size(area.width(), std::max(area.height() - menu, 1),
                       screen != nullptr ? screen->devicePixelRatio() : 1.0);
}

void QtDesktop::window_changed(HWND window) {
    Parts& p = *parts_;
    WindowView view;
    if (!window_view(window, view)) {
        return;
    }
    if (p.main == nullptr) {
        if (view.state == ShowState::hidden) {
            return;  // built when first shown
        }
        p.build_window(window);
    }
    if (p.main->window != window) {
        return;  // one main window is shown
    }
    p.main->setWindowTitle(text_of(view.title));
    if (const std::uint32_t* icon = icon_pixels(view.icon)) {
        const QIcon qicon(QPixmap::fromImage(icon_image(
            std::span<const std::uint32_t, icon_side * icon_side>(icon, icon_side * icon_side))));
        p.main->setWindowIcon(qicon);
        QApplication::setWindowIcon(qicon);
    }
    p.build_menu_bar(view);
    p.apply_flags(view);
    p.apply_state(view.state);
}

void QtDesktop::window_destroyed(HWND window) {
    Parts& p = *parts_;
    if (p.main == nullptr || p.main->window != window) {
        return;
    }
    p.main->hide();
    p.main->deleteLater();
    p.main = nullptr;
    p.surface = nullptr;
    p.menu_shown.clear();
}

void QtDesktop::surface_changed(HWND window, const RECT& area) {
    Parts& p = *parts_;
    if (p.surface != nullptr && p.surface->window == window) {
        // The area in device pixels, widened to whole widget pixels.
        const qreal ratio = p.surface->devicePixelRatioF();
        const int left = static_cast<int>(std::floor(area.left / ratio));
        const int top = static_cast<int>(std::floor(area.top / ratio));
        const int right = static_cast<int>(std::ceil(area.right / ratio));
        const int bottom = static_cast<int>(std::ceil(area.bottom / ratio));
        p.surface->update(left, top, right - left, bottom - top);
    }
}

UserEvent QtDesktop::next_event() {
    Parts& p = *parts_;
    while (p.events.empty()) {
        if (p.main == nullptr) {
            return {UserEventKind::session_end, 0, 0, {}, {}};  // nothing left to act on
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    UserEvent event = p.events.front();
    p.events.pop_front();
    return event;
}

std::int16_t QtDesktop::run_message_box(const MessageBoxRequest& request) {
    Parts& p = *parts_;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.style & MB_ICONMASK) {
    case MB_ICONSTOP: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    QMessageBox box(icon, text_of(request.caption), text_of(request.text), QMessageBox::NoButton,
                    p.main);
    switch (request.style & MB_TYPEMASK) {
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    ++p.modal_depth;
    box.exec();
    --p.modal_depth;
    QAbstractButton* clicked = box.clickedButton();
    switch (clicked != nullptr ? box.standardButton(clicked) : QMessageBox::NoButton) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Ok: return IDOK;
    default:
        return (request.style & MB_TYPEMASK) == MB_YESNO      ? IDNO
               : (request.style & MB_TYPEMASK) == MB_OKCANCEL ? IDCANCEL
                                                              : IDOK;
    }
}

FileDialogAnswer QtDesktop::run_file_dialog(const OPENFILENAME& record) {
    Parts& p = *parts_;
    ++p.modal_depth;
    FileDialogAnswer answer = run_qt_file_dialog(p.main, record);
    --p.modal_depth;
    return answer;
}

void QtDesktop::set_cursor(StockCursor cursor) {
    Parts& p = *parts_;
    if (cursor == StockCursor::wait && !p.waiting) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        p.waiting = true;
    } else if (cursor == StockCursor::arrow && p.waiting) {
        QGuiApplication::restoreOverrideCursor();
        p.waiting = false;
    }
}

void QtDesktop::beep(UINT /*type*/) { QApplication::beep(); }
