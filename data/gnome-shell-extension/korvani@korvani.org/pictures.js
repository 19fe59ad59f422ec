// Each asked-for area of the stage painted at its monitor's scale and handed over as
// raw RGBA rows, written into a file descriptor of the caller's (a memory file): no
// file anywhere, no dialog.
/* exported capturePictures */
'use strict';

const { Clutter, Gio, Meta, Shell } = imports.gi;
const cairo = imports.gi.cairo;

function pixbufOf(texture, scale) {
    return new Promise((resolve, reject) => {
        // The shell's own way from a texture to the CPU; it also encodes a PNG into
        // the stream, which is dropped: GJS has no way to read a texture's pixels.
        const stream = Gio.MemoryOutputStream.new_resizable();
        Shell.Screenshot.composite_to_stream(texture, 0, 0, -1, -1, scale, null, 0, 0, 1, stream, (o, result) => {
            try {
                resolve(Shell.Screenshot.composite_to_stream_finish(result));
            } catch (e) {
                reject(e);
            }
        });
    });
}

function writeAll(fd, bytes) {
    const out = new Gio.UnixOutputStream({ fd, close_fd: true });
    try {
        out.write_all(bytes.toArray(), null);
    } finally {
        out.close(null);
    }
}

// areas: [x, y, width, height] in the stage's coordinates; fds: as many descriptors.
// Resolves to [width, height, stride] per area once every one is written.
async function capturePictures(areas, fds) {
    // Painted one after another on this thread, at once: one moment for every monitor.
    const painted = areas.map(([x, y, width, height]) => {
        const index = global.display.get_monitor_index_for_rect(new Meta.Rectangle({ x, y, width, height }));
        const scale = index >= 0 ? global.display.get_monitor_scale(index) : 1;
        const rect = new cairo.RectangleInt({ x, y, width, height });
        const content = global.stage.paint_to_content(rect, scale, Clutter.PaintFlag.NO_CURSORS);
        return { texture: content.get_texture(), scale };
    });
    const pixbufs = await Promise.all(painted.map(p => pixbufOf(p.texture, p.scale)));
    return pixbufs.map((pixbuf, i) => {
        writeAll(fds[i], pixbuf.read_pixel_bytes());
        return [pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()];
    });
}
