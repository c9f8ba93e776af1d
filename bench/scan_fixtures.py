#!/usr/bin/env python3
# Receipts as they really come, made fresh for the scan bench (never kept in git): printed in the
# forms of nine countries (their currencies, date forms, tax lines), drawn by ImageMagick's
# `convert` and degraded as receipts are: phone photos (perspective, uneven light, crumpled
# paper's shading, blur, noise, JPEG), faded low-contrast thermal paper scanned on its side, long
# receipts in a small font; with several dates (a printed time, a card slip's date, a return-by
# date; a due date on the PDFs) and the total beside subtotal, discount, tax, tendered and change.
# Plus digital PDFs with a text layer, scanned PDFs of 1-bit CCITT pages and e-invoices (CII and UBL). Writes the files and truth.json
# (what each file says) into OUT. The seed is fixed, so that runs compare.
#   scan_fixtures.py OUT [RECEIPTS_PER_COUNTRY]
import datetime
import json
import os
import random
import subprocess
import sys
import zlib
from xml.sax.saxutils import escape

FONT = 'DejaVu-Sans-Mono'
FONTS = ['DejaVu-Sans-Mono', 'DejaVu-Sans-Condensed', 'DejaVu-Sans-Mono-Bold']
HEADING_FONTS = ['DejaVu-Sans-Bold', 'DejaVu-Serif-Bold', 'DejaVu-Sans-Condensed-Bold']

MONTHS = {
    'en': ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'],
    'fr': ['janv.', 'fevr.', 'mars', 'avril', 'mai', 'juin', 'juil.', 'aout', 'sept.', 'oct.', 'nov.', 'dec.'],
}


def dmy(sep, year_digits=4):
    return lambda d: '%02d%s%02d%s%0*d' % (d.day, sep, d.month, sep, year_digits, d.year % 10 ** year_digits)


def mdy(sep, year_digits=4):
    return lambda d: '%02d%s%02d%s%0*d' % (d.month, sep, d.day, sep, year_digits, d.year % 10 ** year_digits)


def named(lang, month_first=False):
    if month_first:
        return lambda d: '%s %d, %d' % (MONTHS[lang][d.month - 1], d.day, d.year)
    return lambda d: '%d %s %d' % (d.day, MONTHS[lang][d.month - 1], d.year)


def iso(d):
    return '%04d-%02d-%02d' % (d.year, d.month, d.day)


# Each country: its shops, currency (as printed), decimal mark, date forms, labels and tax rule
# (`incl`: prices include the tax, shown in a table at the foot; else added under a subtotal).
EURO = dict(currency='EUR', sym='€', dec=',')
COUNTRIES = {
    'us': dict(vendors=['CORNER MARKET', 'BLUE OAK HARDWARE', 'SUNRISE DINER'], currency='USD', sym='$', dec='.',
               dates=[mdy('/'), mdy('/', 2), named('en', True)], total='TOTAL', sub='SUBTOTAL',
               tax='SALES TAX', rates=[8.875, 7.25], incl=False, cash='CASH', change='CHANGE', card='VISA',
               returns='RETURNS BY', addr=['1280 Market St', 'Springfield, IL 62701', 'Tel (217) 555-0142']),
    'uk': dict(vendors=['The Kettle House', 'Greens of Bath', 'Harper & Sons'], currency='GBP', sym='£', dec='.',
               dates=[dmy('/'), named('en')], total='TOTAL', sub=None, tax='VAT',
               rates=[20], incl=True, cash='Cash', change='Change', card='Card',
               returns='Return by', addr=['14 High Street', 'Bath BA1 5AW', 'VAT No GB 123 4567 89']),
    'de': dict(vendors=['Bäckerei Schmidt', 'Drogerie Krause', 'Eisenwaren Vogel'], currency='EUR', sym='EUR', dec=',',
               dates=[dmy('.'), dmy('.', 2)], total='SUMME', sub=None, tax='MwSt',
               rates=[19, 7], incl=True, cash='Gegeben Bar', change='Rückgeld', card='Girocard',
               returns='Umtausch bis', addr=['Hauptstraße 12', '10115 Berlin', 'USt-IdNr. DE123456789']),
    'fr': dict(vendors=['Boulangerie Martin', 'Café de la Gare', 'Librairie Dupont'], **EURO,
               dates=[dmy('/'), dmy('/', 2), named('fr')], total='TOTAL TTC', sub='TOTAL HT',
               tax='TVA', rates=[20, 10], incl=False, cash='Espèces', change='Rendu', card='CB',
               returns='Echange avant le', addr=['12 rue de la Paix', '75002 Paris', 'SIRET 123 456 789 00012']),
    'es': dict(vendors=['Ferretería López', 'Panadería Ruiz', 'Café Central'], **EURO,
               dates=[dmy('/'), dmy('-')], total='IMPORTE TOTAL', sub='Base imponible',
               tax='IVA', rates=[21, 10], incl=False, cash='Efectivo', change='Cambio', card='Tarjeta',
               returns='Devoluciones hasta', addr=['Calle Mayor 3', '28013 Madrid', 'CIF B12345678']),
    'it': dict(vendors=['Bar Centrale', 'Panificio Rossi', 'Cartoleria Bianchi'], **EURO,
               dates=[dmy('-'), dmy('/')], total='TOTALE', sub=None, tax='IVA',
               rates=[22, 10], incl=True, cash='Contanti', change='Resto', card='Carta',
               returns='Cambio merce entro', addr=['Via Roma 21', '00184 Roma', 'P.IVA 01234567890']),
    'nl': dict(vendors=['Bakkerij de Vries', 'Jansen Tuincentrum', 'Koffiehuis Bos'], **EURO,
               dates=[dmy('-'), dmy('-', 2)], total='TOTAAL', sub=None, tax='BTW',
               rates=[21, 9], incl=True, cash='Contant', change='Wisselgeld', card='PIN',
               returns='Ruilen tot', addr=['Kalverstraat 8', '1012 PX Amsterdam', 'Tel 020 555 0123']),
    'ch': dict(vendors=['Confiserie Sprüngli', 'Velo Huber', 'Apotheke Zentrum'], currency='CHF', sym='CHF', dec='.',
               dates=[dmy('.'), dmy('.', 2)], total='TOTAL CHF', sub=None, tax='MWST',
               rates=[8.1, 2.6], incl=True, cash='Bar', change='Rückgeld', card='Maestro',
               returns='Umtausch bis', addr=['Bahnhofstrasse 21', '8001 Zürich', 'CHE-123.456.789 MWST']),
    'ca': dict(vendors=['MAPLE LEAF GROCERS', 'Northern Outfitters', 'Lakeside Cafe'], currency='CAD', sym='$', dec='.',
               dates=[dmy('/'), named('en', True), iso], total='TOTAL', sub='SUBTOTAL',
               tax='HST', rates=[13], incl=False, cash='CASH', change='CHANGE', card='DEBIT',
               returns='Returns until', addr=['55 King St W', 'Toronto ON M5K 1A2', 'HST # 123456789 RT0001']),
}
ITEMS = ['Coffee', 'Bread', 'Milk', 'Screws', 'Paint', 'Notebook', 'Pens', 'Water', 'Tea', 'Cake', 'Soap', 'Tape',
         'Apples', 'Cheese', 'Batteries', 'Gloves', 'Rice', 'Butter', 'Eggs', 'Juice', 'Stamps', 'Brush']


def money(cents, dec):
    s = '%d.%02d' % (cents // 100, cents % 100)
    return s.replace('.', ',') if dec == ',' else s


def row(label, amount, width):
    return label + ' ' * max(1, width - len(label) - len(amount)) + amount


def receipt(country, rng, long=False):
    c = COUNTRIES[country]
    d = datetime.date(2024, 1, 1) + datetime.timedelta(days=rng.randint(0, 365))
    vendor = rng.choice(c['vendors'])
    rate = rng.choice(c['rates'])
    dec = c['dec']
    width = 30
    n_items = rng.randint(18, 32) if long else rng.randint(2, 6)
    items = []
    for _ in range(n_items):
        name = rng.choice(ITEMS)
        cents = rng.randint(90, 2500)
        if rng.random() < 0.2:
            qty = rng.randint(2, 4)
            items.append(('%d x %s' % (qty, money(cents, dec)), None))
            items.append((name, qty * cents))
        else:
            items.append((name, cents))
    printed = rng.choice(c['dates'])(d)
    when = printed + '  %02d:%02d' % (rng.randint(8, 20), rng.randint(0, 59))
    date_at_top = rng.random() < 0.6
    lines = [vendor] + c['addr'] + ['']
    if rng.random() < 0.5:
        lines.append('Bon %04d  Kasse %d' % (rng.randint(1, 9999), rng.randint(1, 9)) if country in ('de', 'ch')
                     else 'No %04d  Till %d' % (rng.randint(1, 9999), rng.randint(1, 9)))
    if date_at_top:
        lines += [when, '']
    for name, cents in items:
        lines.append(name if cents is None else row(name, money(cents, dec), width))
    goods = sum(p for _, p in items if p is not None)
    discount = 0
    if rng.random() < 0.25 and goods > 500:
        discount = rng.randint(50, min(500, goods // 4))
        lines.append(row('Discount', '-' + money(discount, dec), width))
    goods -= discount
    if c['incl']:
        total = goods
        net = round(total * 100 / (100 + rate))
        tax = total - net
    else:
        net = goods
        tax = round(net * rate / 100)
        total = net + tax
    sym = c['sym']
    if c['sub']:
        lines.append(row(c['sub'], money(net, dec), width))
    ratetext = ('%g' % rate).replace('.', dec)
    if not c['incl']:
        lines.append(row('%s %s%%' % (c['tax'], ratetext), money(tax, dec), width))
    lines.append(row(c['total'], ('' if sym in c['total'] else sym + ' ') + money(total, dec), width))
    by_card = rng.random() < 0.4
    if by_card:
        lines.append(row(c['card'], money(total, dec), width))
    else:
        tendered = (total // 1000 + 1) * 1000
        lines.append(row(c['cash'], money(tendered, dec), width))
        lines.append(row(c['change'], money(tendered - total, dec), width))
    if c['incl']:
        lines += ['%s %s%%  %s  %s' % (c['tax'], ratetext, money(net, dec), money(tax, dec))]
    if not date_at_top:
        lines += ['', when]
    if by_card:
        # The card slip: its own date and time in the terminal's form, the amount again.
        slip = d.strftime('%d/%m/%y') if country not in ('us', 'ca') else d.strftime('%m/%d/%y')
        lines += ['', '%s ****%04d' % (c['card'].upper(), rng.randint(0, 9999)),
                  'AUTH %06d' % rng.randint(0, 999999), '%s %02d:%02d' % (slip, rng.randint(8, 20), rng.randint(0, 59)),
                  row('AMOUNT', money(total, dec), width)]
    if rng.random() < 0.35:
        later = d + datetime.timedelta(days=rng.choice([14, 28, 30]))
        lines += ['', '%s %s' % (c['returns'], rng.choice(c['dates'])(later))]
    lines += ['', 'Thank you!']
    truth = dict(expense_date=iso(d), amount=total / 100, vendor=vendor, currency=c['currency'],
                 tax=[dict(rate=rate, net=net / 100, tax=tax / 100)])
    return lines, truth


def with_due_date(lines, country, truth):
    """A PDF invoice's lines: a payment due date printed above the purchase's own date."""
    c = COUNTRIES[country]
    due = datetime.date.fromisoformat(truth['expense_date']) + datetime.timedelta(days=30)
    at = 1 + len(c['addr'])
    return lines[:at] + ['Due date %s' % c['dates'][0](due)] + lines[at:]


def convert(args, seed):
    # Seeded: the same noise every run, so that runs compare.
    subprocess.run(['convert', '-seed', str(seed)] + args, check=True)


def printed(lines, rng, size, paper='white', ink='black'):
    """The receipt's paper as `convert` arguments: its heading in a larger bold face, the rest below."""
    line_height = int(size * 1.3)
    width = int(size * 0.62 * 32) + 60
    height = 80 + int(size * 1.9) + line_height * len(lines)
    heading = int(size * rng.uniform(1.2, 1.6))
    return width, height, ['-size', '%dx%d' % (width, height), 'xc:' + paper, '-fill', ink,
                           '-font', rng.choice(HEADING_FONTS), '-pointsize', str(heading),
                           '-annotate', '+30+%d' % (30 + heading), lines[0],
                           '-font', rng.choice(FONTS), '-pointsize', str(size), '-interline-spacing',
                           str(line_height - size - size // 6),
                           '-annotate', '+30+%d' % (50 + heading + size), '\n'.join(lines[1:]).replace('%', '%%')]


def corners(w, h, rng, share):
    """A perspective: each corner moved inwards by up to `share` of the side."""
    dx, dy = int(w * share), int(h * share / 3)
    points = [(0, 0), (w, 0), (w, h), (0, h)]
    moved = [(0 + rng.randint(0, dx), 0 + rng.randint(0, dy)), (w - rng.randint(0, dx), rng.randint(0, dy)),
             (w - rng.randint(0, dx), h - rng.randint(0, dy)), (rng.randint(0, dx), h - rng.randint(0, dy))]
    return ' '.join('%d,%d %d,%d' % (a + b) for a, b in zip(points, moved))


def shading(w, h, rng, crumpled=True):
    """A crumpled paper's shading and a lamp's uneven light, to multiply the paper with."""
    crumples = ['(', '-size', '%dx%d' % (w, h), 'plasma:fractal', '-colorspace', 'Gray', '-blur',
                '0x%d' % rng.randint(6, 14), '-auto-level', '+level', '%d%%,100%%' % rng.randint(68, 82), ')',
                '-compose', 'Multiply', '-composite']
    return (crumples if crumpled else []) + [
        '(', '-size', '%dx%d' % (w, h), '-define', 'gradient:angle=%d' % rng.randint(0, 359),
        'gradient:white-gray%d' % rng.randint(45, 65), ')', '-compose', 'Multiply', '-composite']


def draw(lines, path, variant, rng):
    seed = rng.randint(1, 1 << 30)
    if variant == 'clean':
        _, _, base = printed(lines, rng, 26)
        convert(base + ['-colorspace', 'Gray', path], seed)
    elif variant == 'phone':
        # A photo on a table: twice the size, in perspective, turned a little, crumpled and lit
        # from one side, soft, noisy, and a JPEG of a phone's quality.
        w, h, base = printed(lines, rng, 26)
        w, h = 2 * w, 2 * h
        convert(base + ['-resize', '200%'] + shading(w, h, rng) +
                ['-virtual-pixel', 'background', '-background', 'gray%d' % rng.randint(20, 40), '-distort',
                 'Perspective', corners(w, h, rng, 0.06), '-rotate', str(rng.choice([-4, -2.5, 2, 3.5])),
                 '-blur', '0x%.1f' % rng.uniform(0.8, 1.6), '-attenuate', '0.5', '+noise', 'Gaussian',
                 '-quality', '55', path], seed)
    elif variant == 'thermal':
        # Faded thermal paper: low-contrast grey print, fading further towards one end, on a grey
        # speckled ground, in a small font, scanned on its side (either way round).
        size = rng.choice([20, 22, 24])
        w, h, base = printed(lines, rng, size)
        convert(base + ['+level', '%d%%,%d%%' % (rng.randint(35, 50), rng.randint(80, 88)),
                        '(', '-size', '%dx%d' % (w, h), 'gradient:black-gray%d' % rng.randint(15, 30), ')',
                        '-compose', 'Screen', '-composite', '-attenuate', '0.3', '+noise', 'Impulse',
                        '-rotate', str(rng.choice([90, 270])), '-colorspace', 'Gray', '-quality', '70', path], seed)
    elif variant == 'long':
        # A long till roll in a small font, photographed flat under uneven light.
        w, h, base = printed(lines, rng, 20)
        w, h = int(w * 1.5), int(h * 1.5)
        convert(base + ['-resize', '150%'] + shading(w, h, rng, crumpled=False) +
                ['-blur', '0x0.8', '-attenuate', '0.3', '+noise', 'Gaussian', '-colorspace', 'Gray',
                 '-quality', '70', path], seed)


def pdf_text(lines):
    """A digital PDF: Helvetica with WinAnsi, one text line per line."""
    body = 'BT /F1 10 Tf 14 TL 40 800 Td\n'
    for line in lines:
        s = line.encode('cp1252', 'replace').replace(b'\\', b'\\\\').replace(b'(', b'\\(').replace(b')', b'\\)')
        body += '(' + s.decode('latin-1') + ") '\n"
    body += 'ET\n'
    data = body.encode('latin-1')
    objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
               b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
               b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> '
               b'/Contents 5 0 R >>',
               b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
    z = zlib.compress(data)
    objects.append(b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(z) + z + b'\nendstream')
    return pdf_file(objects)


def pdf_file(objects):
    """The objects as a PDF's, numbered from 1: the catalog first."""
    out = b'%PDF-1.4\n'
    offsets = []
    for i, o in enumerate(objects, 1):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % i + o + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for off in offsets:
        out += b'%010d 00000 n \n' % off
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    return out


def pdf_scanned(picture, path):
    """An office scanner's or fax program's PDF of the printed receipt: scanned a little askew with
    some grain, thresholded to 1 bit and stored as a CCITT Group 4 page. Its own seed (from the
    file's name), so that the other fixtures stay as they were."""
    rng = random.Random(zlib.crc32(os.path.basename(path).encode()))
    pbm = path + '.pbm'
    convert([picture, '-background', 'white', '-rotate', '%.1f' % rng.uniform(-1.5, 1.5), '-attenuate', '0.4',
             '+noise', 'Gaussian', '-threshold', '%d%%' % rng.randint(45, 60), pbm], rng.randint(1, 1 << 30))
    with open(pbm, 'rb') as f:
        width, height = map(int, f.read(64).split(b'\n')[1].split()[:2])
    g4 = path + '.g4'
    convert([pbm, '-monochrome', 'group4:' + g4], 1)
    with open(g4, 'rb') as f:
        data = f.read()
    os.remove(pbm)
    os.remove(g4)
    # A page of 200 dpi, the picture over all of it.
    pw, ph = width * 72 // 200, height * 72 // 200
    content = b'q %d 0 0 %d 0 0 cm /Im0 Do Q\n' % (pw, ph)
    image = (b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 '
             b'/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %d /Rows %d >> /Length %d >>\nstream\n'
             % (width, height, width, height, len(data)) + data + b'\nendstream')
    objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
               b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
               b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 4 0 R >> >> '
               b'/Contents 5 0 R >>' % (pw, ph),
               image,
               b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream']
    with open(path, 'wb') as f:
        f.write(pdf_file(objects))


def cii(truth):
    taxes = ''.join(
        '<ram:ApplicableTradeTax><ram:CalculatedAmount>%.2f</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode>'
        '<ram:BasisAmount>%.2f</ram:BasisAmount><ram:RateApplicablePercent>%g</ram:RateApplicablePercent>'
        '</ram:ApplicableTradeTax>' % (t['tax'], t['net'], t['rate']) for t in truth['tax'])
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<rsm:CrossIndustryInvoice '
            'xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100" '
            'xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100" '
            'xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">'
            '<rsm:ExchangedDocument><ram:IssueDateTime><udt:DateTimeString format="102">%s</udt:DateTimeString>'
            '</ram:IssueDateTime></rsm:ExchangedDocument><rsm:SupplyChainTradeTransaction>'
            '<ram:ApplicableHeaderTradeAgreement><ram:SellerTradeParty><ram:Name>%s</ram:Name></ram:SellerTradeParty>'
            '</ram:ApplicableHeaderTradeAgreement><ram:ApplicableHeaderTradeSettlement>'
            '<ram:InvoiceCurrencyCode>%s</ram:InvoiceCurrencyCode>%s'
            '<ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:GrandTotalAmount>%.2f</ram:GrandTotalAmount>'
            '<ram:DuePayableAmount>%.2f</ram:DuePayableAmount></ram:SpecifiedTradeSettlementHeaderMonetarySummation>'
            '</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>\n'
            % (truth['expense_date'].replace('-', ''), escape(truth['vendor']), truth['currency'], taxes, truth['amount'],
               truth['amount']))


def ubl(truth):
    subs = ''.join(
        '<cac:TaxSubtotal><cbc:TaxableAmount>%.2f</cbc:TaxableAmount><cbc:TaxAmount>%.2f</cbc:TaxAmount>'
        '<cac:TaxCategory><cbc:Percent>%g</cbc:Percent></cac:TaxCategory></cac:TaxSubtotal>'
        % (t['net'], t['tax'], t['rate']) for t in truth['tax'])
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Invoice>'
            '<cbc:IssueDate>%s</cbc:IssueDate><cbc:DocumentCurrencyCode>%s</cbc:DocumentCurrencyCode>'
            '<cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>%s</cbc:Name></cac:PartyName>'
            '</cac:Party></cac:AccountingSupplierParty><cac:TaxTotal>%s</cac:TaxTotal><cac:LegalMonetaryTotal>'
            '<cbc:TaxInclusiveAmount>%.2f</cbc:TaxInclusiveAmount><cbc:PayableAmount>%.2f</cbc:PayableAmount>'
            '</cac:LegalMonetaryTotal></Invoice>\n'
            % (truth['expense_date'], truth['currency'], escape(truth['vendor']), subs, truth['amount'], truth['amount']))


def main():
    out = sys.argv[1]
    per_country = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20240301)
    truth = {}
    for country in COUNTRIES:
        for n in range(per_country):
            lines, t = receipt(country, rng)
            for variant, ext in (('clean', 'png'), ('phone', 'jpg'), ('thermal', 'jpg')):
                name = '%s-%d-%s.%s' % (country, n, variant, ext)
                draw(lines, os.path.join(out, name), variant, rng)
                truth[name] = dict(t, kind='picture', variant=variant)
            name = '%s-%d-scanned.pdf' % (country, n)
            pdf_scanned(os.path.join(out, '%s-%d-clean.png' % (country, n)), os.path.join(out, name))
            truth[name] = dict(t, kind='pdf-scan')
            name = '%s-%d-digital.pdf' % (country, n)
            with open(os.path.join(out, name), 'wb') as f:
                f.write(pdf_text(with_due_date(lines, country, t)))
            truth[name] = dict(t, kind='pdf-text')
            name = '%s-%d-%s.xml' % (country, n, 'cii' if n % 2 == 0 else 'ubl')
            with open(os.path.join(out, name), 'w', encoding='utf-8') as f:
                f.write(cii(t) if n % 2 == 0 else ubl(t))
            truth[name] = dict(t, kind='e-invoice')
            if n % 2 == 0:
                lines, t = receipt(country, rng, long=True)
                name = '%s-%d-long.jpg' % (country, n)
                draw(lines, os.path.join(out, name), 'long', rng)
                truth[name] = dict(t, kind='picture', variant='long')
    with open(os.path.join(out, 'truth.json'), 'w', encoding='utf-8') as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)


if __name__ == '__main__':
    main()
