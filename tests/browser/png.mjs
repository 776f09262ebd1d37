// The PNG decoder and picture helpers of the browser tests' driver: the
// pixels of a browser's screenshot or canvas as RGB, their blocks as the
// game's picture, and PPM files of them. Depends on node's zlib alone.
import zlib from 'node:zlib';

// The RGB pixels of a PNG of 8-bit RGB or RGBA that is not interlaced, as
// the browsers' encoders write it; throws on anything else.
export function pngPixels(png) {
    const signature = [137, 80, 78, 71, 13, 10, 26, 10];
    if (png.length < 8 || signature.some((byte, i) => png[i] !== byte)) {
        throw new Error('the canvas gave no PNG');
    }
    let width = 0;
    let height = 0;
    let channels = 0;
    const data = [];
    for (let at = 8; at + 8 <= png.length;) {
        const length = png.readUInt32BE(at);
        const type = png.toString('latin1', at + 4, at + 8);
        const body = png.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const [depth, colour, , , interlace] = body.subarray(8, 13);
            channels = { 2: 3, 6: 4 }[colour] ?? 0;
            if (depth !== 8 || channels === 0 || interlace !== 0) {
                throw new Error(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}`);
            }
        } else if (type === 'IDAT') {
            data.push(body);
        } else if (type === 'IEND') {
            break;
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    if (raw.length !== height * (stride + 1)) {
        throw new Error(`a PNG of ${raw.length} bytes of rows for ${width} x ${height}`);
    }
    // Each row undone from its filter against the row above (a, b and c are
    // the bytes to the left, above and above left), then its colour
    // channels kept. Plain loops over typed arrays: a capture is 900,000
    // bytes, taken several times a second.
    const rows = new Uint8Array(height * stride);
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const from = y * (stride + 1) + 1;
        const at = y * stride;
        const up = at - stride;
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? rows[at + x - channels] : 0;
            const b = y > 0 ? rows[up + x] : 0;
            let predicted = 0;
            if (filter === 1) {
                predicted = a;
            } else if (filter === 2) {
                predicted = b;
            } else if (filter === 3) {
                predicted = (a + b) >> 1;
            } else if (filter === 4) {
                const c = y > 0 && x >= channels ? rows[up + x - channels] : 0;
                const pa = Math.abs(b - c);
                const pb = Math.abs(a - c);
                const pc = Math.abs(a + b - 2 * c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            } else if (filter !== 0) {
                throw new Error(`a PNG row with filter ${filter}`);
            }
            rows[at + x] = (raw[from + x] + predicted) & 0xff;
        }
        for (let x = 0, to = y * width * 3; x < stride; x += channels, to += 3) {
            rgb[to] = rows[at + x];
            rgb[to + 1] = rows[at + x + 1];
            rgb[to + 2] = rows[at + x + 2];
        }
    }
    return { width, height, rgb };
}

// The picture of `width` x `height` pixels, made of blocks of `block` x
// `block` of its pixels, from a canvas's pixels (an RGB buffer) that hold
// each block as a square of a whole number of theirs: each block's colour
// over all its pixels, or what is wrong with the canvas as such a picture.
export function pictureOf(canvas, width, height, block) {
    const scale = canvas.width * block / width;
    if (!Number.isInteger(scale) || scale < 1 || canvas.height * block !== height * scale) {
        return { wrong: `the canvas is ${canvas.width} x ${canvas.height}, no whole multiple of the picture's ${width / block} x ${height / block} blocks` };
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let by = 0; by < height / block; ++by) {
        for (let bx = 0; bx < width / block; ++bx) {
            const corner = 3 * (by * scale * canvas.width + bx * scale);
            for (let dy = 0; dy < scale; ++dy) {
                for (let dx = 0; dx < scale; ++dx) {
                    const at = corner + 3 * (dy * canvas.width + dx);
                    for (let c = 0; c < 3; ++c) {
                        if (canvas.rgb[at + c] !== canvas.rgb[corner + c]) {
                            const seen = [...canvas.rgb.subarray(at, at + 3)].join(', ');
                            const colour = [...canvas.rgb.subarray(corner, corner + 3)].join(', ');
                            return { wrong: `canvas pixel (${bx * scale + dx}, ${by * scale + dy}) is (${seen}), not (${colour}) as the rest of the square of ${scale} x ${scale} that stands for the picture's block (${bx}, ${by})` };
                        }
                    }
                }
            }
            for (let y = 0; y < block; ++y) {
                for (let x = 0; x < block; ++x) {
                    canvas.rgb.copy(rgb, 3 * ((by * block + y) * width + bx * block + x), corner,
                                    corner + 3);
                }
            }
        }
    }
    return { rgb };
}

export function ppm(width, height, rgb) {
    return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`, 'ascii'), rgb]);
}
