// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's shell: WinMain with the class registration, the file named at
// start and the message loop, the window procedure WNDPROC with its message
// and command dispatch, the window's creation (trimmed system menu, the held
// device context and image block, the failure box) and destruction, and
// About. Open, Clear and painting go to the picture's code (image_load.h).
#include <algorithm>
#include <cstring>

#include "image_load.h"
#include "reduce_command.h"
#include "shell.h"

constinit const ModuleDefinition wglomph_module{
    program_name,
    WinMain,
    std::span<const MenuTemplate>(&wglomph_menu, 1),
    std::span<const IconTemplate>(&my_icon, 1),
};

namespace {

// Appends to creation_error_text, cutting what does not fit.
void append_creation_error(const char* text) {
    std::size_t used = std::strlen(instance_state.creation_error_text);
    std::size_t room = sizeof instance_state.creation_error_text - 1 - used;
    std::size_t n = std::min(std::strlen(text), room);
    std::memcpy(instance_state.creation_error_text + used, text, n);
    instance_state.creation_error_text[used + n] = '\0';
}

void create_window(HWND window) {
    instance_state.window_dc = 0;
    instance_state.image_block = 0;
    instance_state.creation_error_text[0] = '\0';

    if (HMENU system_menu = GetSystemMenu(window, FALSE)) {
        for (WPARAM command : trimmed_system_commands) {
            DeleteMenu(system_menu, command, MF_BYCOMMAND);
        }
    }

    instance_state.window_dc = GetDC(window);
    if (instance_state.window_dc == 0) {
        append_creation_error(no_device_context_text);
    } else {
        instance_state.image_block = GlobalAlloc(GMEM_MOVEABLE, image_block_size);
        if (instance_state.image_block == 0) {
            append_creation_error(no_memory_block_text);
        }
    }
    if (instance_state.window_dc != 0 && instance_state.image_block != 0) {
        return;
    }

    if (instance_state.window_dc != 0) {
        ReleaseDC(window, instance_state.window_dc);
    }
    instance_state.window_dc = 0;
    instance_state.image_block = 0;
    MessageBox(window, instance_state.creation_error_text, creation_error_title, MB_OK | MB_ICONSTOP);
    PostMessage(window, WM_COMMAND, cmd_exit, 0);
}

void destroy_window(HWND window) {
    instance_state.image_shown = 0;
    if (instance_state.image_block != 0) {
        GlobalFree(instance_state.image_block);
    }
    drop_palette();
    if (instance_state.window_dc != 0) {
        ReleaseDC(window, instance_state.window_dc);
    }
    instance_state.image_block = 0;
    instance_state.window_dc = 0;
    PostQuitMessage(0);
}

void paint_window(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    if (instance_state.image_shown == 1) {
        show_image();
    }
    EndPaint(window, &paint);
}

// Gives false for an identifier that is not one of the menu's commands.
bool run_command(HWND window, WPARAM command) {
    switch (command) {
    case cmd_open: open_command(window); return true;
    case cmd_reduce: reduce_command(window); return true;
    case cmd_clear: clear_command(window); return true;
    case cmd_exit: DestroyWindow(window); return true;
    case cmd_about: show_about(window); return true;
    default: return false;
    }
}

}  // namespace

WORD WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line, WORD /*show*/) {
    if (previous_instance == 0) {
        WNDCLASS window_class{};
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = WNDPROC;
        window_class.cbClsExtra = 0;
        window_class.cbWndExtra = 0;
        window_class.hInstance = instance;
        window_class.hIcon = LoadIcon(instance, icon_name);
        window_class.hCursor = LoadCursor(0, IDC_ARROW);
        window_class.hbrBackground = GetStockObject(BLACK_BRUSH);
        window_class.lpszMenuName = menu_name;
        window_class.lpszClassName = class_name;
        RegisterClass(&window_class);
    }

    HWND window = CreateWindow(class_name, window_caption, main_window_style, 0, 0, 800, 600, 0, 0,
                               instance, nullptr);
    if (window == 0) {
        return 1;  // without its window the program has nothing to run
    }
    ShowWindow(window, SW_SHOWMAXIMIZED);
    UpdateWindow(window);
    SetCursor(LoadCursor(0, IDC_ARROW));

    // The command line is one file name, the picture to open (the desktop's
    // "Open With"), taken once the window stands and only when the window got
    // its device context and block; otherwise it is on its way out.
    if (command_line != nullptr && command_line[0] != '\0' && instance_state.image_block != 0) {
        open_named_file(window, command_line);
    }

    MSG message{};
    while (GetMessage(&message, 0, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    return message.wParam;
}

LRESULT WNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: create_window(window); return 0;
    case WM_DESTROY: destroy_window(window); return 0;
    case WM_PAINT: paint_window(window); return 0;
    case WM_COMMAND:
        if (run_command(window, wParam)) {
            return 0;
        }
        return DefWindowProc(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MAXIMIZE) {
            if (instance_state.image_shown == 1) {
                show_image();
            }
            return 0;
        }
        return DefWindowProc(window, message, wParam, lParam);
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

void show_about(HWND window) {
    MessageBox(window, about_text, window_caption, MB_OK | MB_ICONINFORMATION);
}

int run_program(Desktop& desktop, const ModuleStart& start) {
    return run_module(desktop, wglomph_module, start);
}
