/*
 * Builds the program's shared models in the order they depend on each other: the fonts with a
 * filter over them, the folders taken from the stored font paths with a selection model over them,
 * and the tags.
 */
#include "app/ui/modelset.h"

#include "app/collection/folders.h"
#include "app/collection/folderselectionmodel.h"
#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "models/tags.h"

namespace Quillary {

ModelSet::ModelSet()
{
    fonts = new Fonts;
    fonts->loadInstalled(1);

    filter = new FontFilter;
    filter->setSourceModel(fonts);

    folders = new Folders;
    {
        Settings settings;
        folders->setFolders(settings.fontPaths());
    }
    folders->updateFontCounts();

    folderSelection = new FolderSelectionModel;
    folderSelection->setSourceModel(folders);

    tagCollection = new Zeta::Tags(nullptr);
}

ModelSet::~ModelSet()
{
    // Each model is deleted later by the event loop, not here; shutDown then sends the deferred
    // deletes so they go before exit.
    fonts->deleteLater();
    filter->deleteLater();
    folders->deleteLater();
    folderSelection->deleteLater();
    tagCollection->deleteLater();
}

} // namespace Quillary
