// Page bundle: deep-link (written with the command channel).
