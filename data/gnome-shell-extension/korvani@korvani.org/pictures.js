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

// The shell encodes each piece as a PNG on a thread of its own; a monitor in strips of
// this many rows is encoded on several threads at once, in a third of the time.
const STRIP_ROWS = 270;

function writeAll(fd, pieces) {
    const out = new Gio.UnixOutputStream({ fd, close_fd: true });
    try {
        for (const piece of pieces) {
            // Straight from the pixbuf's memory: a JS array would copy it twice. A write
            // may take only part of it.
            let bytes = piece.read_pixel_bytes();
            let written;
            while ((written = out.write_bytes(bytes, null)) < bytes.get_size())
                bytes = bytes.new_from_bytes(written, bytes.get_size() - written);
        }
    } finally {
        out.close(null);
    }
}

// areas: [x, y, width, height] in the stage's coordinates; fds: as many descriptors.
// Resolves to [width, height, stride] per area once every one is written.
async function capturePictures(areas, fds) {
    // Painted one after another on this thread, at once: one moment for every monitor.
    const monitors = areas.map(([x, y, width, height]) => {
        const index = global.display.get_monitor_index_for_rect(new Meta.Rectangle({ x, y, width, height }));
        const scale = index >= 0 ? global.display.get_monitor_scale(index) : 1;
        const strips = [];
        for (let top = 0; top < height; top += STRIP_ROWS) {
            const rect = new cairo.RectangleInt({ x, y: y + top, width, height: Math.min(STRIP_ROWS, height - top) });
            strips.push(global.stage.paint_to_content(rect, scale, Clutter.PaintFlag.NO_CURSORS).get_texture());
        }
        return { strips, scale };
    });
    // Each monitor is written as soon as its strips are there.
    return Promise.all(monitors.map(async (m, i) => {
        const strips = await Promise.all(m.strips.map(t => pixbufOf(t, m.scale)));
        writeAll(fds[i], strips);
        const height = strips.reduce((sum, strip) => sum + strip.get_height(), 0);
        return [strips[0].get_width(), height, strips[0].get_rowstride()];
    }));
}
