// Page bundle: opener (written with the command channel).
