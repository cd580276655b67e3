/*
 * Manages copies of DirectShow media types whose format blocks and pUnk references are owned, not
 * shared. copyMediaType is the core: createMediaType, the MediaType constructors and assign all go
 * through it, and freeMediaType undoes it, leaving the all-zero struct that marks an empty type.
 * Free functions compare and pattern-match types and reach the video headers inside the format
 * block after checking its type and size. MediaType wraps one AM_MEDIA_TYPE and frees it on
 * destruction, on assignment and on clear.
 */
#include "base/media_type.h"

#include <dshow.h>

#include <cstring>
#include <new>
#include <utility>

namespace ostrel::win {

namespace {
// An all-zero struct is the empty state: null block and pUnk, size 0, GUID_NULL major type.
void zero(AM_MEDIA_TYPE& type) noexcept { std::memset(&type, 0, sizeof type); }
}  // namespace

HRESULT copyMediaType(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from) noexcept {
    // Copying onto itself would replace the block with a new copy of itself and add a pUnk
    // reference the struct still owns only once.
    if (&to == &from) return S_OK;
    // The shallow copy brings every field; the pointer fields are then replaced or referenced so
    // that `to` owns its own.
    to = from;
    // Both size and block are needed: for example, cbFormat 88 with a null pbFormat gives cbFormat
    // 0 and a null block.
    if (from.cbFormat && from.pbFormat) {
        to.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
        if (!to.pbFormat) {
            // Zeroing drops the pointers borrowed from `from`, so a later freeMediaType on `to`
            // frees nothing.
            zero(to);
            return E_OUTOFMEMORY;
        }
        std::memcpy(to.pbFormat, from.pbFormat, from.cbFormat);
    } else {
        to.pbFormat = nullptr;
        to.cbFormat = 0;
    }
    // The reference is taken only after the block copy succeeded, so the failure path holds none.
    if (to.pUnk) to.pUnk->AddRef();
    return S_OK;
}

void freeMediaType(AM_MEDIA_TYPE& type) noexcept {
    CoTaskMemFree(type.pbFormat);
    if (type.pUnk) type.pUnk->Release();
    // Zeroing makes a second free, or destroying a cleared MediaType, do nothing.
    zero(type);
}

AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE& from) noexcept {
    // The struct itself comes from CoTaskMem so that a COM caller can free it as it frees any type
    // handed out.
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) return nullptr;
    if (FAILED(copyMediaType(*type, from))) {
        // The failed copy left the struct zeroed, so only its memory remains to free.
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

void deleteMediaType(AM_MEDIA_TYPE* type) noexcept {
    if (!type) return;
    freeMediaType(*type);
    CoTaskMemFree(type);
}

bool mediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) noexcept {
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype) return false;
    if (a.cbFormat != b.cbFormat) return false;
    // A size of 0 compares equal whatever the pointers hold; a nonzero size with a null block on
    // either side counts as unequal.
    return a.cbFormat == 0 || (a.pbFormat && b.pbFormat && std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

bool mediaTypeMatches(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern) noexcept {
    if (pattern.majortype != GUID_NULL && pattern.majortype != type.majortype) return false;
    if (pattern.subtype != GUID_NULL && pattern.subtype != type.subtype) return false;
    // For example, a pattern with only MEDIATYPE_Video set matches every video type, whatever its
    // subtype or format.
    if (pattern.formattype == GUID_NULL) return true;
    if (pattern.formattype != type.formattype) return false;
    if (pattern.cbFormat != type.cbFormat) return false;
    return pattern.cbFormat == 0 ||
           (pattern.pbFormat && type.pbFormat && std::memcmp(pattern.pbFormat, type.pbFormat, type.cbFormat) == 0);
}

const VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE& type) noexcept {
    // The size check keeps the cast from reading past the end of a short block.
    if (type.formattype != FORMAT_VideoInfo || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

const VIDEOINFOHEADER2* videoInfo2(const AM_MEDIA_TYPE& type) noexcept {
    if (type.formattype != FORMAT_VideoInfo2 || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER2))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
}

const BITMAPINFOHEADER* bitmapHeader(const AM_MEDIA_TYPE& type) noexcept {
    if (const VIDEOINFOHEADER* info = videoInfo(type)) return &info->bmiHeader;
    if (const VIDEOINFOHEADER2* info = videoInfo2(type)) return &info->bmiHeader;
    return nullptr;
}

BITMAPINFOHEADER* bitmapHeader(AM_MEDIA_TYPE& type) noexcept {
    return const_cast<BITMAPINFOHEADER*>(bitmapHeader(static_cast<const AM_MEDIA_TYPE&>(type)));
}

REFERENCE_TIME averageTimePerFrame(const AM_MEDIA_TYPE& type) noexcept {
    if (const VIDEOINFOHEADER* info = videoInfo(type)) return info->AvgTimePerFrame;
    if (const VIDEOINFOHEADER2* info = videoInfo2(type)) return info->AvgTimePerFrame;
    return 0;
}

MediaType::MediaType() noexcept { zero(type_); }

MediaType::MediaType(const AM_MEDIA_TYPE& from) {
    // The copy failed only for lack of memory, and it left type_ zeroed, so the destructor frees
    // nothing.
    if (FAILED(copyMediaType(type_, from))) throw std::bad_alloc();
}

MediaType::MediaType(const MediaType& other) : MediaType(other.type_) {}

MediaType& MediaType::operator=(const MediaType& other) {
    // assign leaves this type unchanged on failure, so the throw loses nothing.
    if (this != &other && FAILED(assign(other.type_))) throw std::bad_alloc();
    return *this;
}

// The source is zeroed so that its destructor does not free the block and reference now held here.
MediaType::MediaType(MediaType&& other) noexcept : type_(other.type_) { zero(other.type_); }

MediaType& MediaType::operator=(MediaType&& other) noexcept {
    if (this != &other) {
        freeMediaType(type_);
        type_ = other.type_;
        zero(other.type_);
    }
    return *this;
}

MediaType::~MediaType() { freeMediaType(type_); }

HRESULT MediaType::assign(const AM_MEDIA_TYPE& from) noexcept {
    if (&from == &type_) return S_OK;
    // The copy goes into a local first, so a failed copy leaves the current type intact and the
    // old one is freed only once the new one exists.
    AM_MEDIA_TYPE copy;
    const HRESULT result = copyMediaType(copy, from);
    if (FAILED(result)) return result;
    freeMediaType(type_);
    type_ = copy;
    return S_OK;
}

void MediaType::clear() noexcept { freeMediaType(type_); }

BYTE* MediaType::allocFormat(ULONG size) noexcept {
    // A size of 0 frees the old block and leaves null and 0, returning null; callers tell that
    // from failure by the size, and on failure nothing changes.
    BYTE* block = size ? static_cast<BYTE*>(CoTaskMemAlloc(size)) : nullptr;
    if (size && !block) return nullptr;
    if (block) std::memset(block, 0, size);
    CoTaskMemFree(type_.pbFormat);
    type_.pbFormat = block;
    type_.cbFormat = size;
    return block;
}

HRESULT MediaType::setFormat(const void* data, ULONG size) noexcept {
    BYTE* block = allocFormat(size);
    if (size && !block) return E_OUTOFMEMORY;
    if (size) std::memcpy(block, data, size);
    return S_OK;
}

void MediaType::moveTo(AM_MEDIA_TYPE& to) noexcept {
    // The block and the pUnk reference pass over without a new AddRef; zeroing type_ keeps them
    // from being freed here as well.
    to = type_;
    zero(type_);
}

}  // namespace ostrel::win
