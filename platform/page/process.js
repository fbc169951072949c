// Page bundle: process (written with the command channel).
