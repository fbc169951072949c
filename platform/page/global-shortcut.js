// Page bundle: global-shortcut (written with the command channel).
