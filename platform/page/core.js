// Page bundle: core (written with the command channel).
