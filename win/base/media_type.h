// AM_MEDIA_TYPE helpers: an owner that frees what it copies, the CoTaskMem forms that COM methods
// hand out, comparison, and access to the bitmap header inside VIDEOINFOHEADER / VIDEOINFOHEADER2.
//
// Ownership: a MediaType owns its format block (CoTaskMem) and its pUnk reference. Types received from
// a COM call as AM_MEDIA_TYPE* (enumerators, IAMStreamConfig::GetFormat) go into a UniqueMediaTypePtr.
// Types handed out through an AM_MEDIA_TYPE* come from createMediaType().
#pragma once

#include <windows.h>
#include <dshow.h>
#include <amvideo.h>
#include <dvdmedia.h>

#include <memory>

namespace ostrel::win {

// Deep copy into `to`, whose previous contents are not freed. On failure `to` is left empty.
HRESULT copyMediaType(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from) noexcept;
// Frees the format block and the pUnk reference and empties the type; the struct itself stays.
void freeMediaType(AM_MEDIA_TYPE& type) noexcept;
// A CoTaskMem copy for an out parameter (null when out of memory); deleteMediaType frees it.
AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE& from) noexcept;
void deleteMediaType(AM_MEDIA_TYPE* type) noexcept;

struct MediaTypeDeleter {
    void operator()(AM_MEDIA_TYPE* type) const noexcept { deleteMediaType(type); }
};
using UniqueMediaTypePtr = std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDeleter>;

// Same major type, subtype, format type and format block (bytes); the other fields are not compared.
bool mediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) noexcept;
// Whether `type` fits `pattern`, where GUID_NULL in the pattern's major, sub or format type matches
// anything and a pattern with a format type must also have the same format block.
bool mediaTypeMatches(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern) noexcept;

// The bitmap header of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type whose format block is large enough,
// else null.
const BITMAPINFOHEADER* bitmapHeader(const AM_MEDIA_TYPE& type) noexcept;
BITMAPINFOHEADER* bitmapHeader(AM_MEDIA_TYPE& type) noexcept;
// The video header when the format type and block size fit, else null.
const VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE& type) noexcept;
const VIDEOINFOHEADER2* videoInfo2(const AM_MEDIA_TYPE& type) noexcept;
// AvgTimePerFrame of either header; 0 when neither.
REFERENCE_TIME averageTimePerFrame(const AM_MEDIA_TYPE& type) noexcept;

class MediaType {
public:
    MediaType() noexcept;
    // Deep copies; throw std::bad_alloc when the format block cannot be copied.
    explicit MediaType(const AM_MEDIA_TYPE& from);
    MediaType(const MediaType& other);
    MediaType& operator=(const MediaType& other);
    MediaType(MediaType&& other) noexcept;
    MediaType& operator=(MediaType&& other) noexcept;
    ~MediaType();

    // The non-throwing copy.
    HRESULT assign(const AM_MEDIA_TYPE& from) noexcept;
    void clear() noexcept;

    AM_MEDIA_TYPE& get() noexcept { return type_; }
    const AM_MEDIA_TYPE& get() const noexcept { return type_; }
    AM_MEDIA_TYPE* operator->() noexcept { return &type_; }
    const AM_MEDIA_TYPE* operator->() const noexcept { return &type_; }

    bool empty() const noexcept { return type_.majortype == GUID_NULL; }
    bool operator==(const MediaType& other) const noexcept { return mediaTypesEqual(type_, other.type_); }
    bool operator==(const AM_MEDIA_TYPE& other) const noexcept { return mediaTypesEqual(type_, other); }

    // A zeroed format block of `size` bytes that replaces the old one (null when out of memory).
    BYTE* allocFormat(ULONG size) noexcept;
    HRESULT setFormat(const void* data, ULONG size) noexcept;

    const BITMAPINFOHEADER* bitmapHeader() const noexcept { return win::bitmapHeader(type_); }
    BITMAPINFOHEADER* bitmapHeader() noexcept { return win::bitmapHeader(type_); }

    // Gives the contents away into `to` (whose contents are not freed) and leaves this type empty.
    void moveTo(AM_MEDIA_TYPE& to) noexcept;

private:
    AM_MEDIA_TYPE type_;
};

}  // namespace ostrel::win
