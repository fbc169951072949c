// Page bundle: updater (written with the command channel).
