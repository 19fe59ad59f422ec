// The windows a capture may select: normal windows shown on the current workspace,
// front-most first, each with its frame in the stage's (logical) coordinates.
/* exported listWindows, keepAbove */
'use strict';

const { Meta } = imports.gi;

function shownWindows() {
    const workspace = global.workspace_manager.get_active_workspace();
    const shown = global.display.list_all_windows().filter(w =>
        !w.minimized && w.get_window_type() === Meta.WindowType.NORMAL && w.located_on_workspace(workspace));
    // Bottom to top.
    return global.display.sort_windows_by_stacking(shown).reverse();
}

function listWindows() {
    const focus = global.display.focus_window;
    return shownWindows().map(w => {
        const r = w.get_frame_rect();
        return {
            x: r.x, y: r.y, width: r.width, height: r.height,
            monitor: w.get_monitor(),
            appId: w.get_gtk_application_id() || w.get_wm_class() || '',
            title: w.get_title() || '',
            pid: w.get_pid(),
            focused: w === focus,
        };
    });
}

// Keeps the windows of process `pid` titled `title` above the others; whether there was one.
function keepAbove(pid, title) {
    const mine = global.display.list_all_windows().filter(w => w.get_pid() === pid && w.get_title() === title);
    mine.forEach(w => w.make_above());
    return mine.length > 0;
}
