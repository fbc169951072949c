// Page bundle: autostart (written with the command channel).
