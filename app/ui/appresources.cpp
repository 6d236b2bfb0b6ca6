#include "app/ui/appresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
int initAppResources()
{
    Q_INIT_RESOURCE(quillary);
    return 1;
}

int cleanupAppResources()
{
    Q_CLEANUP_RESOURCE(quillary);
    return 1;
}
