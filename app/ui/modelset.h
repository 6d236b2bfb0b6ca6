#pragma once

namespace Zeta {
class Tags;
}

namespace Quillary {

class Fonts;
class FontFilter;
class Folders;
class FolderSelectionModel;

// The program's shared models, built once at start. Building it starts loading
// the installed fonts in the background.
struct ModelSet
{
    ModelSet();
    ~ModelSet();

    ModelSet(const ModelSet &) = delete;
    ModelSet &operator=(const ModelSet &) = delete;

    Fonts *fonts;
    FontFilter *filter;
    Folders *folders;
    FolderSelectionModel *folderSelection;
    Zeta::Tags *tagCollection;
};

} // namespace Quillary
