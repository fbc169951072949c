// Page bundle: notification (written with the command channel).
