#!/usr/bin/env python3
# Receipts as they really come, made fresh for the scan bench (never kept in git): printed in the
# forms of seven countries, drawn by ImageMagick's `convert` and degraded like phone photos and
# thermal paper (rotation, blur, noise, JPEG), plus digital PDFs with a text layer, scanned PDFs and
# e-invoices (CII and UBL). Writes the files and truth.json (what each file says) into OUT.
#   scan_fixtures.py OUT [RECEIPTS_PER_COUNTRY]
import json
import os
import random
import subprocess
import sys
import zlib
from xml.sax.saxutils import escape

FONT = 'DejaVu-Sans-Mono'

COUNTRIES = {
    'us': dict(vendors=['CORNER MARKET', 'BLUE OAK HARDWARE', 'SUNRISE DINER'], currency='USD', sym='$', dec='.',
               date=lambda d: '%02d/%02d/%04d' % (d[1], d[2], d[0]), total='TOTAL', sub='SUBTOTAL',
               tax='SALES TAX', rates=[8.875, 7.25], incl=False, cash='CASH', change='CHANGE',
               addr=['1280 Market St', 'Springfield, IL 62701', 'Tel (217) 555-0142']),
    'uk': dict(vendors=['The Kettle House', 'Greens of Bath', 'Harper & Sons'], currency='GBP', sym='£', dec='.',
               date=lambda d: '%02d/%02d/%04d' % (d[2], d[1], d[0]), total='TOTAL', sub=None, tax='VAT',
               rates=[20], incl=True, cash='Cash', change='Change',
               addr=['14 High Street', 'Bath BA1 5AW', 'VAT No GB 123 4567 89']),
    'de': dict(vendors=['Bäckerei Schmidt', 'Drogerie Krause', 'Eisenwaren Vogel'], currency='EUR', sym='EUR', dec=',',
               date=lambda d: '%02d.%02d.%04d' % (d[2], d[1], d[0]), total='SUMME', sub=None, tax='MwSt',
               rates=[19, 7], incl=True, cash='Gegeben Bar', change='Rückgeld',
               addr=['Hauptstraße 12', '10115 Berlin', 'USt-IdNr. DE123456789']),
    'fr': dict(vendors=['Boulangerie Martin', 'Café de la Gare', 'Librairie Dupont'], currency='EUR', sym='€', dec=',',
               date=lambda d: '%02d/%02d/%04d' % (d[2], d[1], d[0]), total='TOTAL TTC', sub='TOTAL HT',
               tax='TVA', rates=[20, 10], incl=False, cash='Espèces', change='Rendu',
               addr=['12 rue de la Paix', '75002 Paris', 'SIRET 123 456 789 00012']),
    'es': dict(vendors=['Ferretería López', 'Panadería Ruiz', 'Café Central'], currency='EUR', sym='€', dec=',',
               date=lambda d: '%02d/%02d/%04d' % (d[2], d[1], d[0]), total='IMPORTE TOTAL', sub='Base imponible',
               tax='IVA', rates=[21, 10], incl=False, cash='Efectivo', change='Cambio',
               addr=['Calle Mayor 3', '28013 Madrid', 'CIF B12345678']),
    'it': dict(vendors=['Bar Centrale', 'Panificio Rossi', 'Cartoleria Bianchi'], currency='EUR', sym='€', dec=',',
               date=lambda d: '%02d-%02d-%04d' % (d[2], d[1], d[0]), total='TOTALE', sub=None, tax='IVA',
               rates=[22, 10], incl=True, cash='Contanti', change='Resto',
               addr=['Via Roma 21', '00184 Roma', 'P.IVA 01234567890']),
    'nl': dict(vendors=['Bakkerij de Vries', 'Jansen Tuincentrum', 'Koffiehuis Bos'], currency='EUR', sym='€', dec=',',
               date=lambda d: '%02d-%02d-%04d' % (d[2], d[1], d[0]), total='TOTAAL', sub=None, tax='BTW',
               rates=[21, 9], incl=True, cash='Contant', change='Wisselgeld',
               addr=['Kalverstraat 8', '1012 PX Amsterdam', 'Tel 020 555 0123']),
}
ITEMS = ['Coffee', 'Bread', 'Milk', 'Screws', 'Paint', 'Notebook', 'Pens', 'Water', 'Tea', 'Cake', 'Soap', 'Tape']


def money(cents, dec):
    s = '%d.%02d' % (cents // 100, cents % 100)
    return s.replace('.', ',') if dec == ',' else s


def receipt(country, rng):
    c = COUNTRIES[country]
    d = (2024, rng.randint(1, 12), rng.randint(1, 28))
    vendor = rng.choice(c['vendors'])
    rate = rng.choice(c['rates'])
    items = [(rng.choice(ITEMS), rng.randint(90, 2500)) for _ in range(rng.randint(2, 5))]
    lines = [vendor] + c['addr'] + ['', c['date'](d) + '  %02d:%02d' % (rng.randint(8, 20), rng.randint(0, 59)), '']
    for name, cents in items:
        lines.append('%-18s %9s' % (name, money(cents, c['dec'])))
    goods = sum(p for _, p in items)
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
        lines.append('%-18s %9s' % (c['sub'], money(net, c['dec'])))
    ratetext = ('%g' % rate).replace('.', c['dec'])
    if not c['incl']:
        lines.append('%-13s %4s%% %9s' % (c['tax'], ratetext, money(tax, c['dec'])))
    lines.append('%-12s %s %s' % (c['total'], sym, money(total, c['dec'])) if sym in '$£€' else
                 '%-12s %s %s' % (c['total'], sym, money(total, c['dec'])))
    tendered = (total // 1000 + 1) * 1000
    lines.append('%-18s %9s' % (c['cash'], money(tendered, c['dec'])))
    lines.append('%-18s %9s' % (c['change'], money(tendered - total, c['dec'])))
    if c['incl']:
        lines.append('%s %s%%  %s  %s' % (c['tax'], ratetext, money(net, c['dec']), money(tax, c['dec'])))
    lines += ['', 'Thank you!']
    truth = dict(expense_date='%04d-%02d-%02d' % d, amount=total / 100, vendor=vendor, currency=c['currency'],
                 tax=[dict(rate=rate, net=net / 100, tax=tax / 100)])
    return lines, truth


def convert(args, seed):
    # Seeded: the same noise every run, so that runs compare.
    subprocess.run(['convert', '-seed', str(seed)] + args, check=True)


def draw(lines, path, variant, rng):
    seed = rng.randint(1, 1 << 30)
    text = '\n'.join(lines)
    height = 60 + 34 * len(lines)
    base = ['-size', '760x%d' % height, 'xc:white', '-font', FONT, '-pointsize', '26', '-fill', 'black',
            '-annotate', '+30+50', text]
    if variant == 'clean':
        convert(base + ['-colorspace', 'Gray', path], seed)
    elif variant == 'phone':
        # A photo: larger, turned a little, soft, noisy, and a JPEG of a phone's quality.
        angle = rng.choice([-4, -2.5, 2, 3.5])
        convert(base + ['-resize', '200%', '-background', 'gray70', '-rotate', str(angle), '-blur', '0x1.2',
                        '-attenuate', '0.5', '+noise', 'Gaussian', '-quality', '55', path], seed)
    elif variant == 'thermal':
        # Faded thermal paper: grey text on a grey, speckled ground, scanned on its side.
        convert(['-size', '760x%d' % height, 'xc:gray82', '-font', FONT, '-pointsize', '26', '-fill', 'gray38',
                 '-annotate', '+30+50', text, '-attenuate', '0.3', '+noise', 'Impulse', '-rotate', '90',
                 '-colorspace', 'Gray', '-quality', '70', path], seed)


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
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" '
            'xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2" '
            'xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">'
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
            name = '%s-%d-digital.pdf' % (country, n)
            with open(os.path.join(out, name), 'wb') as f:
                f.write(pdf_text(lines))
            truth[name] = dict(t, kind='pdf-text')
            name = '%s-%d-%s.xml' % (country, n, 'cii' if n % 2 == 0 else 'ubl')
            with open(os.path.join(out, name), 'w', encoding='utf-8') as f:
                f.write(cii(t) if n % 2 == 0 else ubl(t))
            truth[name] = dict(t, kind='e-invoice')
    with open(os.path.join(out, 'truth.json'), 'w', encoding='utf-8') as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)


if __name__ == '__main__':
    main()
