// Writes the document as it is shown now: the current DOM, each picture with the address the browser
// chose, form values as shown, open shadow roots and same-origin frames flattened into the markup.
// Scripts, event handlers, javascript: addresses, <noscript> and documents the browser would build from
// the markup itself (srcdoc, data: frames, objects and embeds) go, so the copy shows the same without
// running anything. Returns {html, notes}, or tooLarge when the markup has more characters than
// trawlixMaxChars, if that is set.
(function () {
    const HTML_NS = 'http://www.w3.org/1999/xhtml';
    const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'keygen', 'link', 'meta',
                          'param', 'source', 'track', 'wbr']);
    const URL_ATTRS = new Set(['href', 'src', 'action', 'formaction', 'xlink:href', 'data', 'poster', 'background']);
    // Whatever namespace they were made in, these are written under names the parser of the saved copy
    // reads as script (or as markup that scripting changes): they never reach the copy.
    const DROPPED = new Set(['script', 'noscript', 'template']);
    // Elements that hold a document of their own.
    const FRAMES = new Set(['iframe', 'frame', 'object', 'embed']);
    const notes = [];
    // The parser of the saved copy folds ASCII letters only: 'SCRIPT' is a script, 'ſcript' is not.
    const lower = (s) => s.replace(/[A-Z]+/g, (c) => c.toLowerCase());
    const escText = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    const escAttr = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    const isScriptUrl = (v) => /^[\s\u0000-\u001f]*(javascript|vbscript):/i.test(v.replace(/[\t\n\r]/g, ''));
    const isDataUrl = (v) => /^[\s\u0000-\u001f]*data:/i.test(v.replace(/[\t\n\r]/g, ''));

    // Whether an attribute of element `tag` would run or load something executable.
    function isExecutable(tag, name, value) {
        if (name.startsWith('on') || name === 'srcdoc') {
            return true;
        }
        if (URL_ATTRS.has(name) && isScriptUrl(value)) {
            return true;
        }
        // An animation that would set an event handler or a script address.
        if (name === 'attributename' && /^\s*(on|href|xlink:href)/i.test(value)) {
            return true;
        }
        // A document given in the markup: a frame's, or an SVG <use>'s (whose pictures' handlers run).
        if (FRAMES.has(tag) && (name === 'src' || name === 'data')) {
            return isDataUrl(value);
        }
        return tag === 'use' && (name === 'href' || name === 'xlink:href') && isDataUrl(value);
    }

    function attrs(el, tag, over) {
        let out = '';
        for (const a of el.attributes) {
            const n = lower(a.name);
            if (Object.prototype.hasOwnProperty.call(over, n) || isExecutable(tag, n, a.value)) {
                continue;
            }
            if (!/^[a-z_:][-a-z0-9_:.]*$/i.test(a.name)) {
                continue;
            }
            out += ' ' + a.name + '="' + escAttr(a.value) + '"';
        }
        for (const k of Object.keys(over)) {
            if (over[k] === true) {
                out += ' ' + k;
            } else if (over[k] !== null && over[k] !== undefined && over[k] !== false) {
                out += ' ' + k + '="' + escAttr(String(over[k])) + '"';
            }
        }
        return out;
    }

    // A picture the page made itself (blob:) is kept inside the copy, as a data: address.
    function pictureSource(img) {
        const src = img.currentSrc || img.src || '';
        if (!src.startsWith('blob:')) {
            return src || null;
        }
        try {
            const canvas = document.createElement('canvas');
            canvas.width = img.naturalWidth;
            canvas.height = img.naturalHeight;
            canvas.getContext('2d').drawImage(img, 0, 0);
            return canvas.toDataURL('image/png');
        } catch (e) {
            notes.push('picture made by the page could not be kept: ' + src);
            return null;
        }
    }

    function children(node) {
        let s = '';
        for (const c of node.childNodes) {
            s += ser(c);
        }
        return s;
    }

    // A frame's document, when this page may read it: it is written in place of the frame.
    function frameDocument(el) {
        try {
            const doc = el.contentDocument;
            return doc && doc.body ? doc : null;
        } catch (e) {
            return null;
        }
    }

    // SVG, MathML and elements of any other namespace: their own names (SVG's have capitals the parser
    // restores), children written by the same rules as the page's, so HTML in a foreignObject loses
    // what HTML elsewhere does.
    function foreign(el, tag) {
        return '<' + el.localName + attrs(el, tag, {}) + '>' + children(el) + '</' + el.localName + '>';
    }

    function ser(node) {
        if (node.nodeType === Node.TEXT_NODE) {
            const parent = node.parentNode;
            if (parent && parent.namespaceURI === HTML_NS && lower(parent.localName) === 'style') {
                return node.data.replace(/<\/(style)/gi, '<\\/$1');
            }
            return escText(node.data);
        }
        if (node.nodeType !== Node.ELEMENT_NODE) {
            return '';
        }
        const el = node;
        const tag = lower(el.localName);
        if (DROPPED.has(tag)) {
            return '';
        }
        if (FRAMES.has(tag)) {
            // A frame this page can read is written in its place; any other document stays out of the
            // copy when the markup itself holds it.
            const doc = tag === 'iframe' || tag === 'frame' ? frameDocument(el) : null;
            if (doc) {
                return '<div class="trawlix-frame">' + children(doc.body) + '</div>';
            }
            const address = el.getAttribute('src') || el.getAttribute('data') || '';
            if (el.hasAttribute('srcdoc') || isDataUrl(address)) {
                notes.push('document embedded in the page left out: <' + tag + '>');
            } else if (tag === 'iframe' || tag === 'frame') {
                notes.push('frame from another site left as it is: ' + address);
            }
        }
        if (el.namespaceURI !== HTML_NS) {
            return foreign(el, tag);
        }
        if (tag === 'meta' && (el.hasAttribute('charset') ||
                               lower(el.getAttribute('http-equiv') || '') === 'content-type')) {
            return '';
        }
        if (tag === 'link' && /(^|\s)(modulepreload|preload|prefetch)(\s|$)/i.test(el.getAttribute('rel') || '') &&
            /script/i.test(el.getAttribute('as') || 'script')) {
            return '';
        }
        const over = {};
        let inner = null;
        if (tag === 'img') {
            over.src = pictureSource(el);
            over.srcset = null;
            over.sizes = null;
            over.loading = null;
        } else if (tag === 'source' && el.parentNode && lower(el.parentNode.localName || '') === 'picture') {
            return '';
        } else if (tag === 'input') {
            const type = lower(el.type || '');
            if (type === 'checkbox' || type === 'radio') {
                over.checked = el.checked;
            } else if (type !== 'file' && type !== 'password') {
                over.value = el.value;
            }
        } else if (tag === 'textarea') {
            inner = escText(el.value);
        } else if (tag === 'option') {
            over.selected = el.selected;
        } else if (tag === 'slot') {
            const assigned = el.assignedNodes({flatten: true});
            if (assigned.length) {
                let s = '';
                for (const n of assigned) {
                    s += ser(n);
                }
                return s;
            }
        }
        if (VOID.has(tag)) {
            return '<' + tag + attrs(el, tag, over) + '>';
        }
        let body = inner !== null ? inner : children(el.shadowRoot || el);
        if (tag === 'head') {
            body = '<meta http-equiv="Content-Type" content="text/html; charset=utf-8">' + body;
        }
        return '<' + tag + attrs(el, tag, over) + '>' + body + '</' + tag + '>';
    }

    const html = '<!DOCTYPE html>\n' + ser(document.documentElement);
    if (typeof trawlixMaxChars === 'number' && html.length > trawlixMaxChars) {
        return {html: '', notes: notes, tooLarge: true};
    }
    return {html: html, notes: notes};
})()
