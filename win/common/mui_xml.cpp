/*
 * Reads one translation table out of this module's resources. The raw resource bytes are wrapped
 * in a memory stream and parsed by an MSXML DOM document, and the element children of the first
 * mui element become id/val pairs.
 */
#include "common/mui_xml.h"

#include <msxml2.h>
#include <shlwapi.h>

#include <new>
#include <span>
#include <string_view>

#include "base/com_ptr.h"

// mingw-w64 declares these but no import library defines them. CLSID_DOMDocument is the
// version-independent DOM document (MSXML 3), which every Windows since XP has.
#include <initguid.h>
DEFINE_GUID(CLSID_DOMDocument, 0xF6D90F11, 0x9C73, 0x11D3, 0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4);
DEFINE_GUID(IID_IXMLDOMDocument2, 0x2933BF95, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);

namespace ostrel::win {

namespace {

// The span points at the module's resource data. It is empty when the resource is missing, cannot
// be loaded or has no bytes.
std::span<const BYTE> resourceBytes(HMODULE module, const wchar_t* tag) {
    HRSRC resource = FindResourceW(module, tag, L"MUI");
    if (!resource) return {};
    const DWORD size = SizeofResource(module, resource);
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return {};
    return {static_cast<const BYTE*>(bytes), size};
}

// A failed BSTR allocation throws instead of passing a null name on; MuiInit catches the exception
// and the interface stays English.
UniqueBstr bstrOrThrow(const wchar_t* text) {
    UniqueBstr value(text);
    if (!value) throw std::bad_alloc();
    return value;
}

std::optional<std::wstring> attribute(IXMLDOMNamedNodeMap* attributes, BSTR name) {
    ComPtr<IXMLDOMNode> node;
    // getNamedItem returns S_FALSE for an absent attribute, so only S_OK together with a node
    // counts as present.
    if (attributes->getNamedItem(name, node.put()) != S_OK || !node) return std::nullopt;
    UniqueBstr text;
    if (FAILED(node->get_text(text.put()))) return std::nullopt;
    // A null BSTR stands for an empty text, and SysStringLen gives 0 for it, so an empty val comes
    // back as an empty string rather than as absent.
    return std::wstring(text.get() ? text.get() : L"", SysStringLen(text.get()));
}

}  // namespace

std::optional<std::vector<MuiElement>> readMuiResource(HMODULE module, const wchar_t* tag) {
    const std::span<const BYTE> bytes = resourceBytes(module, tag);
    if (bytes.empty()) return std::nullopt;

    ComPtr<IXMLDOMDocument2> document;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                reinterpret_cast<void**>(document.put()))))
        return std::nullopt;
    // Synchronous load, with no DTD validation and no external entities: the table is parsed
    // entirely from the given bytes before load returns.
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);

    ComPtr<IStream> stream(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    if (!stream) return std::nullopt;
    UniqueVariant source;
    source.setUnknown(stream);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(document->load(source.get(), &loaded)) || loaded != VARIANT_TRUE) return std::nullopt;

    const UniqueBstr query = bstrOrThrow(L"//mui");
    ComPtr<IXMLDOMNode> root;
    // The query finds the first mui element at any depth; S_FALSE means there is none.
    if (document->selectSingleNode(query.get(), root.put()) != S_OK || !root) return std::nullopt;
    ComPtr<IXMLDOMNodeList> children;
    long count = 0;
    if (FAILED(root->get_childNodes(children.put())) || !children || FAILED(children->get_length(&count)))
        return std::nullopt;

    const UniqueBstr idName = bstrOrThrow(L"id");
    const UniqueBstr valName = bstrOrThrow(L"val");
    std::vector<MuiElement> elements;
    elements.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        DOMNodeType type = NODE_INVALID;
        // Child nodes also include the text and comments between elements; only element nodes are
        // read.
        if (children->get_item(i, child.put()) != S_OK || !child || FAILED(child->get_nodeType(&type)) ||
            type != NODE_ELEMENT)
            continue;
        ComPtr<IXMLDOMNamedNodeMap> attributes;
        if (child->get_attributes(attributes.put()) != S_OK || !attributes) continue;
        std::optional<std::wstring> id = attribute(attributes.get(), idName.get());
        if (!id) continue;
        elements.push_back({std::move(*id), attribute(attributes.get(), valName.get())});
    }
    return elements;
}

}  // namespace ostrel::win
