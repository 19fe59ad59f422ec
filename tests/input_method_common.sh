# shellcheck shell=bash
# What the input-method tests of the X11 and sway tiers share. Sourced by them.

# Pinyin after the US keyboard, as a user sets fcitx5 up; Ctrl+Space switches to it.
write_fcitx5_profile() {  # CONFIG_HOME
    mkdir -p "$1/fcitx5"
    cat >"$1/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
PROFILE
}
