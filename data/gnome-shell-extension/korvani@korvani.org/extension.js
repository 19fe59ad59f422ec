// Korvani's service inside GNOME Shell, on the session bus as org.korvani.Shell: the
// window list, every monitor's pixels, keeping a window of the caller's above the
// others, and Ctrl+Shift+A. Every method answers only the installed korvani program
// (caller.js); anyone else gets org.korvani.Shell.Error.Refused.
/* exported init */
'use strict';

const { Gio, GLib, Meta, Shell } = imports.gi;
const Main = imports.ui.main;
const ExtensionUtils = imports.misc.extensionUtils;

const Me = ExtensionUtils.getCurrentExtension();
const { callerPid } = Me.imports.caller;
const { capturePictures } = Me.imports.pictures;
const { keepAbove, listWindows } = Me.imports.windows;

const BUS_NAME = 'org.korvani.Shell';
const OBJECT_PATH = '/org/korvani/Shell';
const INTERFACE_NAME = 'org.korvani.Shell';
const SHORTCUT_KEY = 'capture-shortcut';
const INTERFACE = `<node>
  <interface name="${INTERFACE_NAME}">
    <method name="Windows">
      <arg type="s" direction="out" name="windows"/>
    </method>
    <method name="Capture">
      <arg type="a(iiii)" direction="in" name="areas"/>
      <arg type="ah" direction="in" name="pictures"/>
      <arg type="aau" direction="out" name="pieces"/>
    </method>
    <method name="KeepAbove">
      <arg type="s" direction="in" name="title"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="BindShortcut">
      <arg type="b" direction="out" name="bound"/>
    </method>
    <signal name="ShortcutPressed"/>
  </interface>
</node>`;

function refuse(invocation) {
    invocation.return_dbus_error(`${INTERFACE_NAME}.Error.Refused`, 'only the installed korvani program may call');
}

function fail(invocation, error) {
    invocation.return_dbus_error(`${INTERFACE_NAME}.Error.Failed`, String(error));
}

class Service {
    constructor() {
        this._settings = ExtensionUtils.getSettings();
        this._client = null;  // the unique bus name that bound the shortcut
        this._watch = 0;
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._exported.export(Gio.DBus.session, OBJECT_PATH);
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME, Gio.BusNameOwnerFlags.NONE,
            null, null);
    }

    destroy() {
        this._unbind();
        Gio.bus_unown_name(this._name);
        this._exported.unexport();
    }

    async WindowsAsync(params, invocation) {
        if (await callerPid(invocation) === null)
            return refuse(invocation);
        invocation.return_value(new GLib.Variant('(s)', [JSON.stringify(listWindows())]));
    }

    async CaptureAsync([areas, handles], invocation) {
        const fdList = invocation.get_message().get_unix_fd_list();
        let fds = [];
        try {
            fds = handles.map(h => fdList.get(h));
        } catch (e) {
            fds.forEach(fd => GLib.close(fd));
            return fail(invocation, 'a picture descriptor is missing');
        }
        if (await callerPid(invocation) === null || fds.length !== areas.length) {
            fds.forEach(fd => GLib.close(fd));
            return fds.length !== areas.length ? fail(invocation, 'one descriptor per area') : refuse(invocation);
        }
        try {
            const pieces = await capturePictures(areas, fds);
            invocation.return_value(new GLib.Variant('(aau)', [pieces]));
        } catch (e) {
            // Those written are closed already; closing them again only fails.
            fds.forEach(fd => {
                try {
                    GLib.close(fd);
                } catch (ignored) {}
            });
            fail(invocation, e);
        }
    }

    async KeepAboveAsync([title], invocation) {
        const pid = await callerPid(invocation);
        if (pid === null)
            return refuse(invocation);
        invocation.return_value(new GLib.Variant('(b)', [keepAbove(pid, title)]));
    }

    // Binds the shortcut for the caller until its connection goes away; each press is
    // told to it alone.
    async BindShortcutAsync(params, invocation) {
        if (await callerPid(invocation) === null)
            return refuse(invocation);
        this._unbind();
        const action = Main.wm.addKeybinding(SHORTCUT_KEY, this._settings, Meta.KeyBindingFlags.IGNORE_AUTOREPEAT,
            Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW, () => this._pressed());
        if (action === Meta.KeyBindingAction.NONE)
            return invocation.return_value(new GLib.Variant('(b)', [false]));
        this._client = invocation.get_sender();
        this._watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, this._client, Gio.BusNameWatcherFlags.NONE,
            null, () => this._unbind());
        invocation.return_value(new GLib.Variant('(b)', [true]));
    }

    _pressed() {
        if (this._client)
            Gio.DBus.session.emit_signal(this._client, OBJECT_PATH, INTERFACE_NAME, 'ShortcutPressed', null);
    }

    _unbind() {
        if (this._watch)
            Gio.bus_unwatch_name(this._watch);
        this._watch = 0;
        if (this._client)
            Main.wm.removeKeybinding(SHORTCUT_KEY);
        this._client = null;
    }
}

class Extension {
    enable() {
        this._service = new Service();
    }

    disable() {
        this._service.destroy();
        this._service = null;
    }
}

function init() {
    return new Extension();
}
