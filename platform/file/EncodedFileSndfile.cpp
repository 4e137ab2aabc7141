// Compressed files through libsndfile, over the RIFF functions' own file access so that the
// file is opened, locked and written (and fails on a full disk) exactly as a WAVE file is.

#include "platform/file/EncodedFile.h"

#include "platform/file/CFile.h"
#include "platform/file/Mmio.h"
#include "platform/file/MmioNative.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace native = corv::file_detail::mmio;

namespace {

int SndfileFormat(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case OutputFormat::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case OutputFormat::Vorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case OutputFormat::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case OutputFormat::Wave: break;
    }
    return 0;
}

}  // namespace

struct CEncodedFile::Impl {
    native::Native file{};
    SNDFILE* sf = nullptr;
    WORD channels = 2;
    bool failed = false;  // a write of the file fell short: the encoder's output is incomplete

    static sf_count_t Length(void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const long long at = native::Seek(self->file, 0, SEEK_CUR);
        const long long end = native::Seek(self->file, 0, SEEK_END);
        native::Seek(self->file, at, SEEK_SET);
        return end;
    }
    static sf_count_t SeekTo(sf_count_t offset, int whence, void* user)
    {
        return native::Seek(static_cast<Impl*>(user)->file, offset, whence);
    }
    static sf_count_t ReadSome(void* ptr, sf_count_t count, void* user)
    {
        const long n = native::Read(static_cast<Impl*>(user)->file, static_cast<char*>(ptr),
                                    static_cast<std::size_t>(count));
        return n < 0 ? 0 : n;
    }
    static sf_count_t WriteSome(const void* ptr, sf_count_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const long n = native::Append(self->file, static_cast<const char*>(ptr), static_cast<std::size_t>(count));
        if (n != count)
            self->failed = true;
        return n < 0 ? 0 : n;
    }
    static sf_count_t Tell(void* user) { return native::Seek(static_cast<Impl*>(user)->file, 0, SEEK_CUR); }
};

CEncodedFile::CEncodedFile() = default;

CEncodedFile::~CEncodedFile()
{
    if (m_impl) {
        if (m_impl->sf)
            sf_close(m_impl->sf);
        native::Close(m_impl->file);
    }
}

bool CEncodedFile::IsAvailable(OutputFormat format)
{
    // libsndfile's Opus writer takes only the rates Opus codes at, not 44.1 kHz.
    if (format == OutputFormat::Wave || format == OutputFormat::Opus)
        return false;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SndfileFormat(format);
    return sf_format_check(&info) != 0;
}

BOOL CEncodedFile::Open(const char* path, OutputFormat format, DWORD nSamplesPerSec, WORD nChannels,
                        MMRESULT* error)
{
    auto fail = [error](MMRESULT why) {
        if (error)
            *error = why;
        return FALSE;
    };
    if (m_impl || !path || !*path || !IsAvailable(format) || nChannels == 0)
        return fail(MMSYSERR_INVALPARAM);
    auto impl = std::make_unique<Impl>();
    MMRESULT why = MMSYSERR_NOERROR;
    // Read and write: the FLAC encoder reads back its header to finish it.
    if (!native::Open(path, native::Access::readWrite, true, impl->file, why))
        return fail(why);
    SF_INFO info{};
    info.samplerate = static_cast<int>(nSamplesPerSec);
    info.channels = nChannels;
    info.format = SndfileFormat(format);
    SF_VIRTUAL_IO io{&Impl::Length, &Impl::SeekTo, &Impl::ReadSome, &Impl::WriteSome, &Impl::Tell};
    impl->sf = sf_open_virtual(&io, SFM_WRITE, &info, impl.get());
    if (!impl->sf) {
        native::Close(impl->file);
        return fail(MMIOERR_CANNOTWRITE);
    }
    impl->channels = nChannels;
    if (format == OutputFormat::Vorbis) {
        // Quality 0.5 of libvorbis' 0..1 scale (oggenc -q 5): libsndfile's level is its inverse.
        double level = 0.5;
        sf_command(impl->sf, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    m_impl = std::move(impl);
    if (error)
        *error = MMSYSERR_NOERROR;
    return TRUE;
}

bool CEncodedFile::IsOpen() const { return m_impl != nullptr; }

void CEncodedFile::SetTags(const char* title, const char* date, const char* encoder)
{
    if (!m_impl)
        return;
    if (title && *title)
        sf_set_string(m_impl->sf, SF_STR_TITLE, title);
    if (date && *date)
        sf_set_string(m_impl->sf, SF_STR_DATE, date);
    if (encoder && *encoder)
        sf_set_string(m_impl->sf, SF_STR_SOFTWARE, encoder);
}

LONG CEncodedFile::Write(const void* data, LONG count)
{
    if (!m_impl || count < 0 || (!data && count != 0))
        return -1;
    const sf_count_t frames = count / (2 * m_impl->channels);
    if (frames == 0)
        return 0;
    const sf_count_t done = sf_writef_short(m_impl->sf, static_cast<const short*>(data), frames);
    if (done != frames || m_impl->failed || sf_error(m_impl->sf) != SF_ERR_NO_ERROR)
        return -1;
    return static_cast<LONG>(frames * 2 * m_impl->channels);
}

LONG CEncodedFile::WriteFromFile(CFile& file, LONG count)
{
    if (!m_impl || count < 0)
        return -1;
    // Whole frames of 16-bit samples, read into storage aligned for them.
    static_assert(sizeof(short) == 2);
    short buffer[8192];
    LONG done = 0;
    while (done < count) {
        const UINT want = static_cast<UINT>(std::min<LONG>(count - done, static_cast<LONG>(sizeof buffer)));
        const UINT got = file.Read(buffer, want);
        if (got == 0)
            break;
        if (Write(buffer, static_cast<LONG>(got)) < 0)
            return -1;
        done += static_cast<LONG>(got);
    }
    return done;
}

BOOL CEncodedFile::Close()
{
    if (!m_impl)
        return FALSE;
    const int closed = sf_close(m_impl->sf);
    m_impl->sf = nullptr;
    const bool ok = closed == 0 && !m_impl->failed;
    const bool fileClosed = native::Close(m_impl->file);
    m_impl.reset();
    return ok && fileClosed;
}
