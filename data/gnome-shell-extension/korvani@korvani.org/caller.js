// Who may call: only a process running the korvani binary that was installed with
// this extension (its absolute path is in the file "program" beside this one, written
// by the install). The bus tells the caller's process; the kernel tells what that
// process runs.
/* exported callerPid */
'use strict';

const { Gio, GLib } = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;

const Me = ExtensionUtils.getCurrentExtension();

let program = null;
// The unique bus name last found to be korvani, with its process: a unique name is
// never given to another connection, and a connection stays with its process.
let known = null;

function installedProgram() {
    if (program === null) {
        try {
            const [, bytes] = Me.dir.get_child('program').load_contents(null);
            program = new TextDecoder().decode(bytes).trim();
        } catch (e) {
            program = '';  // no file: nobody may call
        }
    }
    return program;
}

function processOf(sender) {
    return new Promise((resolve, reject) => {
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, 2000, null, (bus, result) => {
                try {
                    resolve(bus.call_finish(result).deepUnpack()[0]);
                } catch (e) {
                    reject(e);
                }
            });
    });
}

// The caller's process id when it is korvani, else null.
async function callerPid(invocation) {
    const wanted = installedProgram();
    if (!wanted.startsWith('/'))
        return null;
    const sender = invocation.get_sender();
    if (known && known.sender === sender)
        return known.pid;
    let pid;
    try {
        pid = await processOf(sender);
    } catch (e) {
        return null;
    }
    let running;
    try {
        // A binary replaced since it started reads "PATH (deleted)" and is refused.
        running = GLib.file_read_link(`/proc/${pid}/exe`);
    } catch (e) {
        return null;
    }
    if (running !== wanted)
        return null;
    known = { sender, pid };
    return pid;
}
