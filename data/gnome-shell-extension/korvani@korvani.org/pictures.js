// Each asked-for area of the stage painted at its monitor's scale and handed over as
// PNG pieces, top to bottom, written one after another into a file descriptor of the
// caller's (a memory file): no file anywhere, no dialog.
/* exported capturePictures */
'use strict';

const { Gio, Meta, Shell } = imports.gi;

// The shell paints an area on this thread and turns it into a PNG on a thread of its
// own; GJS cannot read a painted texture's pixels without a PNG, and this way the
// conversion is off this thread too. A monitor in pieces of this many rows is encoded
// on several threads at once. At a scale that does not make them whole pixel rows a
// monitor is one piece: a cut between pixels would be painted twice.
const PIECE_ROWS = 180;

function pngOf(x, y, width, height) {
    return new Promise((resolve, reject) => {
        // A Shell.Screenshot takes one picture at a time: one for each piece.
        const screenshot = new Shell.Screenshot();
        const stream = Gio.MemoryOutputStream.new_resizable();
        screenshot.screenshot_area(x, y, width, height, stream, (o, result) => {
            try {
                screenshot.screenshot_area_finish(result);
                stream.close(null);
                resolve(stream.steal_as_bytes());
            } catch (e) {
                reject(e);
            }
        });
    });
}

function writeAll(fd, pieces) {
    const out = new Gio.UnixOutputStream({ fd, close_fd: true });
    try {
        for (let bytes of pieces) {
            // A write may take only part of it.
            let written;
            while ((written = out.write_bytes(bytes, null)) < bytes.get_size())
                bytes = bytes.new_from_bytes(written, bytes.get_size() - written);
        }
    } finally {
        out.close(null);
    }
}

function pieceRows(x, y, width, height) {
    const index = global.display.get_monitor_index_for_rect(new Meta.Rectangle({ x, y, width, height }));
    const scale = index >= 0 ? global.display.get_monitor_scale(index) : 1;
    return Number.isInteger(PIECE_ROWS * scale) ? PIECE_ROWS : height;
}

// areas: [x, y, width, height] in the stage's coordinates; fds: as many descriptors.
// Resolves to each area's piece sizes in bytes, top to bottom, once every one is written.
function capturePictures(areas, fds) {
    // Every piece is painted here, before anything is waited for: one moment for
    // every monitor.
    const monitors = areas.map(([x, y, width, height]) => {
        const rows = pieceRows(x, y, width, height);
        const pieces = [];
        for (let top = 0; top < height; top += rows)
            pieces.push(pngOf(x, y + top, width, Math.min(rows, height - top)));
        return pieces;
    });
    // Each monitor is written as soon as its pieces are there.
    return Promise.all(monitors.map(async (pieces, i) => {
        const pngs = await Promise.all(pieces);
        writeAll(fds[i], pngs);
        return pngs.map(png => png.get_size());
    }));
}
