/*
 * Decodes and encodes JPEG 2000 images through OpenJPEG, working on memory buffers instead of on
 * the device itself. Reading takes all bytes from the device, picks the codec from the leading
 * signature and turns the decoded components into 32-bit pixels. Writing goes the other way and
 * hands the finished bytes to the device in one call. The mem functions are the stream callbacks
 * for the two directions, and CodecGuard releases the OpenJPEG objects on each way out. The plugin
 * class tells Qt which formats are handled and creates the handlers.
 */
#include "jp2handler.h"

#include <QImage>
#include <QIODevice>
#include <QVariant>
#include <QtPlugin>

#include <openjpeg.h>

#include <cstring>

namespace {

// The signature holds zero bytes, so string functions would stop early; sniff compares by explicit
// length, which also leaves out the closing zero of the literal.
const char kJp2Signature[] = "\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A";
const char kJ2kSignature[] = "\xFF\x4F\xFF\x51";

// Borrows the byte array, which must stay alive and unchanged while the stream is in use.
struct MemReader {
    const QByteArray* data;
    OPJ_OFF_T pos = 0;
};

OPJ_SIZE_T memRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* m = static_cast<MemReader*>(user);
    const OPJ_OFF_T left = m->data->size() - m->pos;
    // OpenJPEG takes -1 as the end of the stream. A request that runs past the end gets what is
    // left: at position 8 of 10, asking for 4 bytes returns 2.
    if (left <= 0)
        return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T take = qMin<OPJ_SIZE_T>(n, OPJ_SIZE_T(left));
    std::memcpy(buffer, m->data->constData() + m->pos, take);
    m->pos += OPJ_OFF_T(take);
    return take;
}
OPJ_OFF_T memSkip(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<MemReader*>(user);
    // The target is held inside the buffer and the distance really moved is returned: at position
    // 8 of 10, a skip of 5 moves 2. A negative skip stops at 0.
    const OPJ_OFF_T to = qBound<OPJ_OFF_T>(OPJ_OFF_T(0), m->pos + n, OPJ_OFF_T(m->data->size()));
    const OPJ_OFF_T moved = to - m->pos;
    m->pos = to;
    return moved;
}
OPJ_BOOL memSeek(OPJ_OFF_T to, void* user)
{
    auto* m = static_cast<MemReader*>(user);
    // The position just past the last byte is allowed; a refused seek leaves the position as it
    // was.
    if (to < 0 || to > m->data->size())
        return OPJ_FALSE;
    m->pos = to;
    return OPJ_TRUE;
}

// A growing output buffer with its own position, because the encoder may seek back to fill in a
// length it learns later. The callbacks resize the data whenever the position passes its end.
struct MemWriter {
    QByteArray data;
    OPJ_OFF_T pos = 0;
};
OPJ_SIZE_T memWrite(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* m = static_cast<MemWriter*>(user);
    const OPJ_OFF_T end = m->pos + OPJ_OFF_T(n);
    // Grows only when the write passes the end. With 100 bytes held and the position at 40,
    // writing 10 replaces bytes 40 to 49 and the size stays 100.
    if (end > m->data.size())
        m->data.resize(int(end));
    std::memcpy(m->data.data() + m->pos, buffer, n);
    m->pos = end;
    return n;
}
OPJ_OFF_T memWSkip(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<MemWriter*>(user);
    m->pos += n;
    if (m->pos > m->data.size())
        m->data.resize(int(m->pos));
    return n;
}
OPJ_BOOL memWSeek(OPJ_OFF_T to, void* user)
{
    auto* m = static_cast<MemWriter*>(user);
    if (to < 0)
        return OPJ_FALSE;
    m->pos = to;
    if (m->pos > m->data.size())
        m->data.resize(int(m->pos));
    return OPJ_TRUE;
}

// Swallows the codec's messages, so a failure shows only as a false result from read or write.
void quiet(const char*, void*) {}

// Owns whichever of the three objects have been set. The members start as null, so an early return
// frees just what exists by then.
struct CodecGuard {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    ~CodecGuard()
    {
        if (image)
            opj_image_destroy(image);
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
    }
};

// Scales a sample of any precision to 0..255. Signed samples are first moved up by half their
// range, so at 8 bits -128 becomes 0 and 127 becomes 255. A 12-bit 4095 is shifted right by 4 to
// 255. The clamp matters because qRgba keeps just the low 8 bits, and 256 would wrap to 0.
int to8(OPJ_INT32 v, const opj_image_comp_t& c)
{
    if (c.sgnd)
        v += 1 << (c.prec - 1);
    if (c.prec > 8)
        v >>= (c.prec - 8);
    else if (c.prec < 8)
        v <<= (8 - c.prec);
    return qBound(0, int(v), 255);
}

} // namespace

// The length is tested before each comparison, so a short head gives 0 instead of a read past its
// end.
int TMyJp2Handler::sniff(const QByteArray& head)
{
    if (head.size() >= 12 && std::memcmp(head.constData(), kJp2Signature, 12) == 0)
        return 1;
    if (head.size() >= 4 && std::memcmp(head.constData(), kJ2kSignature, 4) == 0)
        return 2;
    return 0;
}

bool TMyJp2Handler::canRead() const
{
    if (!device())
        return false;
    // peek leaves the device position alone, so read still finds the signature at the start.
    const int kind = sniff(device()->peek(12));
    if (kind == 0)
        return false;
    setFormat(kind == 1 ? "jp2" : "j2k");
    return true;
}

// The output image is assigned only after a full decode, so a failure leaves the caller's image
// untouched. The device has been read to its end by then.
bool TMyJp2Handler::read(QImage* out)
{
    if (!device())
        return false;
    const QByteArray bytes = device()->readAll();
    const int kind = sniff(bytes);
    if (kind == 0)
        return false;
    CodecGuard g;
    g.codec = opj_create_decompress(kind == 1 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_set_error_handler(g.codec, quiet, nullptr);
    opj_set_warning_handler(g.codec, quiet, nullptr);
    opj_set_info_handler(g.codec, quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(g.codec, &params))
        return false;
    MemReader mem{&bytes};
    g.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    // The null free callback keeps OpenJPEG from trying to release mem, which is a local variable.
    opj_stream_set_user_data(g.stream, &mem, nullptr);
    opj_stream_set_user_data_length(g.stream, OPJ_UINT64(bytes.size()));
    opj_stream_set_read_function(g.stream, memRead);
    opj_stream_set_skip_function(g.stream, memSkip);
    opj_stream_set_seek_function(g.stream, memSeek);
    // The header read allocates the image, and the guard frees it from then on.
    if (!opj_read_header(g.stream, g.codec, &g.image) || !g.image)
        return false;
    if (!opj_decode(g.codec, g.stream, g.image) || !opj_end_decompress(g.codec, g.stream))
        return false;
    opj_image_t* im = g.image;
    if (im->numcomps < 1 || !im->comps[0].data)
        return false;
    const int w = int(im->comps[0].w), h = int(im->comps[0].h);
    // The product is formed in 64 bits because 70000 x 70000 does not fit an int. The limit is
    // 268435456 pixels, so 16384 x 16384 still passes.
    if (w <= 0 || h <= 0 || qint64(w) * h > qint64(1) << 28)
        return false;
    const int n = int(im->numcomps);
    for (int c = 0; c < n; ++c)
        if (!im->comps[c].data)
            return false;
    // The component count alone decides the layout: 1 is grey, 2 grey with alpha, 3 colour, 4
    // colour with alpha. Components past the fourth are not used.
    const bool colour = n >= 3;
    const bool alpha = n == 2 || n >= 4;
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    auto sample = [&](int c, int x, int y) {
        const opj_image_comp_t& comp = im->comps[c];
        // Subsampled components are stretched to the full size.
        const int cx = qMin(int(comp.w) - 1, x / int(qMax<OPJ_UINT32>(1, comp.dx)));
        // With dy 2, rows 4 and 5 both read component row 2. The inner qMax avoids a division by
        // zero, and the qMin keeps the last rows inside the component.
        const int cy = qMin(int(comp.h) - 1, y / int(qMax<OPJ_UINT32>(1, comp.dy)));
        return to8(comp.data[size_t(cy) * comp.w + size_t(cx)], comp);
    };
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int r = sample(0, x, y);
            const int gr = colour ? sample(1, x, y) : r;
            const int b = colour ? sample(2, x, y) : r;
            const int a = alpha ? sample(colour ? 3 : 1, x, y) : 255;
            line[x] = qRgba(r, gr, b, a);
        }
    }
    *out = img;
    return true;
}

bool TMyJp2Handler::write(const QImage& source)
{
    if (!device() || source.isNull())
        return false;
    const bool alpha = source.hasAlphaChannel();
    // Both formats store a pixel as one QRgb, which the copy loop below relies on. Grey images
    // become three equal components.
    const QImage img = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int n = alpha ? 4 : 3;
    const int w = img.width(), h = img.height();
    opj_image_cmptparm_t parts[4];
    std::memset(parts, 0, sizeof(parts));
    for (int c = 0; c < n; ++c) {
        parts[c].dx = parts[c].dy = 1;
        parts[c].w = OPJ_UINT32(w);
        parts[c].h = OPJ_UINT32(h);
        parts[c].prec = 8;
        parts[c].sgnd = 0;
    }
    CodecGuard g;
    g.image = opj_image_create(OPJ_UINT32(n), parts, OPJ_CLRSPC_SRGB);
    if (!g.image)
        return false;
    // opj_image_create sets up the components but not the image area, so the corners are set here.
    g.image->x0 = g.image->y0 = 0;
    g.image->x1 = OPJ_UINT32(w);
    g.image->y1 = OPJ_UINT32(h);
    if (alpha)
        g.image->comps[3].alpha = 1;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            g.image->comps[0].data[i] = qRed(line[x]);
            g.image->comps[1].data[i] = qGreen(line[x]);
            g.image->comps[2].data[i] = qBlue(line[x]);
            if (alpha)
                g.image->comps[3].data[i] = qAlpha(line[x]);
        }
    }
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    // Quality 75 gives a rate of 25, and 98 and 99 both give 2. A value below 0 or from 100 up
    // takes the lossless branch.
    if (m_quality >= 0 && m_quality < 100) {
        // Quality 1..99 maps to a compression ratio of about 100:1 .. 2:1.
        params.irreversible = 1;
        params.tcp_rates[0] = float(qMax(2, 100 - m_quality));
    } else {
        params.tcp_rates[0] = 0;  // lossless
    }
    // The colour transform works on the first three components, and n is at least 3 here.
    params.tcp_mct = 1;
    // OpenJPEG refuses more resolutions than the size allows. Starting from 6, a side of 20 gives
    // 5, since 20 >> 5 is 0 and 20 >> 4 is 1. The second loop does the same for the height, so the
    // shorter side decides.
    while (params.numresolution > 1 && (w >> (params.numresolution - 1)) < 1)
        --params.numresolution;
    while (params.numresolution > 1 && (h >> (params.numresolution - 1)) < 1)
        --params.numresolution;
    const bool codestream = m_codestream || format() == "j2k";
    g.codec = opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_set_error_handler(g.codec, quiet, nullptr);
    opj_set_warning_handler(g.codec, quiet, nullptr);
    opj_set_info_handler(g.codec, quiet, nullptr);
    if (!opj_setup_encoder(g.codec, &params, g.image))
        return false;
    MemWriter mem;
    g.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    opj_stream_set_user_data(g.stream, &mem, nullptr);
    opj_stream_set_write_function(g.stream, memWrite);
    opj_stream_set_skip_function(g.stream, memWSkip);
    opj_stream_set_seek_function(g.stream, memWSeek);
    // The three calls must run in this order, and opj_end_compress flushes the stream, so mem is
    // complete only after it. Until then the device has received nothing.
    if (!opj_start_compress(g.codec, g.image, g.stream) || !opj_encode(g.codec, g.stream) ||
        !opj_end_compress(g.codec, g.stream))
        return false;
    return device()->write(mem.data) == mem.data.size();
}

bool TMyJp2Handler::supportsOption(ImageOption option) const { return option == Quality || option == Size; }

// The value is stored unchecked; write sorts out the range.
void TMyJp2Handler::setOption(ImageOption option, const QVariant& value)
{
    if (option == Quality)
        m_quality = value.toInt();
}

QVariant TMyJp2Handler::option(ImageOption option) const
{
    if (option == Quality)
        return m_quality;
    return {};
}

// A named format is answered without looking at the device. With no name, the content decides on
// reading, while an open writable device is enough for writing.
QImageIOPlugin::Capabilities TMyJp2Plugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    if (format == "jp2" || format == "j2k")
        return CanRead | CanWrite;
    if (!format.isEmpty() || !device || !device->isOpen())
        return {};
    Capabilities cap;
    if (device->isReadable() && TMyJp2Handler::sniff(device->peek(12)) != 0)
        cap |= CanRead;
    if (device->isWritable())
        cap |= CanWrite;
    return cap;
}

QImageIOHandler* TMyJp2Plugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* h = new TMyJp2Handler(format == "j2k");
    h->setDevice(device);
    // With no format given, "jp2" is a starting value that canRead replaces once it has seen the
    // bytes.
    h->setFormat(format.isEmpty() ? QByteArray("jp2") : format);
    return h;
}

// Registration happens in this object's static initialisation. A call to the empty function below
// gives the linker a reason to pull the object out of a static library.
Q_IMPORT_PLUGIN(TMyJp2Plugin)

void MyUseJp2Plugin() {}
