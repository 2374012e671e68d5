// One commit record: what the commit body says of one cadid that a ticket carries ("QVTYPE",
// "CVID", "STORE", "FILENAME", "QVFILENAME", "FILENAMEWITHPATH", "HASHCODE", "CADID",
// "CADTYPE", "SAVEWITHOUTVISU"). It points at the request's object and the server's answer
// instead of copying their texts (a commit holds one record per object): valid while the
// check-in request model and the server details it was made from are unchanged.
#pragma once

#include "checkin/TAVXPLMCSACheckinServerObject.h"
#include "host/TAVXPLMCSACADObject.h"

struct TAVXPLMCSACommitRecord {
    // The object whose file the check-in sends; null: the file fields are empty.
    const TAVXPLMCSACADObject* object = nullptr;
    // The server's answer for the cadid; null: "QVTYPE" and "CVID" are empty.
    const TAVXPLMCSACheckinServerObject* server = nullptr;
    bool saveWithoutVisu = false; // "SAVEWITHOUTVISU" = "TRUE"
};
