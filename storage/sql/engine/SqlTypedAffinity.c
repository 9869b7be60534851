/*
** The typed affinities of ActionScript type names, compiled into the engine's own
** translation unit (TarmoSqlite.c includes it after the engine) so that it works on the
** engine's values directly; the engine calls it where a record is about to be stored and
** where a value is cast to ByteArray.
**
** Affinity letters: a text, b none, c numeric, d integer, e real, f date, g boolean,
** h object, i ByteArray, A XML, B XMLList. A conversion that would lose data fails with
** SQLITE_MISMATCH, the engine's message set on the handle and the detail id handed to the
** SQL layer's failure hook.
*/

static void (*sqlTypedAffinityFailureHook)(sqlite3*, int, const char*) = 0;

void sqlSetTypedAffinityFailureHook(void (*hook)(sqlite3*, int, const char*)){
  sqlTypedAffinityFailureHook = hook;
}

char sqlTypeNameAffinity(const char *zName){
  char aff = 'c';
  char w[4] = {0, 0, 0, 0};
  int seen = 0;
  if( zName==0 ) return 'c';
  for(; *zName; zName++){
    char c = (char)sqlite3UpperToLower[(unsigned char)*zName];
    int full, numeric;
    w[0] = w[1]; w[1] = w[2]; w[2] = w[3]; w[3] = c;
    seen++;
    full = seen>=4;
    numeric = aff=='c';
#define TYPED_IS(word) (full && memcmp(w, word, 4)==0)
#define TYPED_ENDS(word) (seen>=3 && memcmp(w+1, word, 3)==0)
    if( TYPED_IS("blob") ){
      if( numeric || aff=='e' ) aff = 'b';
    }else if( TYPED_IS("char") || TYPED_IS("clob") || TYPED_IS("text") ){
      aff = 'a';
    }else if( TYPED_IS("real") || TYPED_IS("floa") || TYPED_IS("doub") ){
      if( numeric ) aff = 'e';
    }else if( TYPED_IS("date") ){
      if( numeric ) aff = 'f';
    }else if( TYPED_IS("bool") ){
      if( numeric ) aff = 'g';
    }else if( TYPED_ENDS("xml") ){
      aff = 'A';
    }else if( TYPED_IS("byte") ){
      aff = 'i';
    }else if( TYPED_IS("none") ){
      aff = 'b';
    }else if( TYPED_IS("obje") ){
      aff = 'h';
    }else if( TYPED_IS("stri") ){
      aff = 'a';
    }else if( TYPED_IS("xmll") ){
      aff = 'B';
    }else if( TYPED_ENDS("int") ){
      return 'd';
    }
#undef TYPED_IS
#undef TYPED_ENDS
  }
  return aff;
}

/* The engine's own affinity of a typed column, for its comparisons and indexes. */
char sqlTypedEngineAffinity(char typed){
  switch( typed ){
    case 'a': case 'A': case 'B': return SQLITE_AFF_TEXT;
    case 'd': case 'g':           return SQLITE_AFF_INTEGER;
    case 'e':                     return SQLITE_AFF_REAL;
    case 'c': case 'f':           return SQLITE_AFF_NUMERIC;
    default:                      return SQLITE_AFF_BLOB;
  }
}

/* The typed letters of the stored (non-virtual) columns of a table, for the conversion
** of a record about to be stored; a column declared without a type has none. */
char *sqlTypedAffinityString(sqlite3 *db, const Table *pTab){
  char *z = (char*)sqlite3DbMallocRaw(db, pTab->nCol+1);
  int i, j;
  if( z==0 ) return 0;
  for(i=j=0; i<pTab->nCol; i++){
    const Column *pCol = &pTab->aCol[i];
    const char *zType;
    if( pCol->colFlags & COLFLAG_VIRTUAL ) continue;
    zType = sqlite3ColumnType((Column*)pCol, 0);
    z[j++] = zType ? sqlTypeNameAffinity(zType) : 'b';
  }
  z[j] = 0;
  return z;
}

static int typedAffinityFailure(Mem *p, int detailId, const char *zMessage){
  if( p->db ){
    sqlite3ErrorWithMsg(p->db, SQLITE_MISMATCH, "%s", zMessage);
    if( sqlTypedAffinityFailureHook ) sqlTypedAffinityFailureHook(p->db, detailId, zMessage);
  }
  return SQLITE_MISMATCH;
}

#define TYPED_NUMBER (MEM_Int|MEM_Real|MEM_IntReal)

static int typedNumeric(Mem *p, char aff){
  if( (p->flags & TYPED_NUMBER)==0 ){
    double r;
    int rc;
    i64 iValue;
    if( (p->flags & MEM_Str)==0 ){
      return typedAffinityFailure(p, 2300, "could not convert text value to numeric value.");
    }
    rc = sqlite3AtoF(p->z, &r, p->n, p->enc);
    if( rc<=0 ){
      return typedAffinityFailure(p, 2300, "could not convert text value to numeric value.");
    }
    if( rc==1 && sqlite3Atoi64(p->z, &iValue, p->n, p->enc)==0 ){
      sqlite3VdbeMemSetInt64(p, iValue);
      return SQLITE_OK;
    }
    sqlite3VdbeMemSetDouble(p, r);
  }
  if( p->flags & MEM_Real ){
    double r = p->u.r;
    i64 iValue = sqlite3RealToI64(r);
    if( sqlite3RealSameAsInt(r, iValue) ){
      if( aff!='e' ) sqlite3VdbeMemSetInt64(p, iValue);
    }else if( aff=='d' ){
      return typedAffinityFailure(p, 2302,
          "could not convert floating point value to integer without loss of data.");
    }
  }
  return SQLITE_OK;
}

static int typedDate(Mem *p){
  DateTime x;
  const char *z;
  if( (p->flags & MEM_Str)==0 ) return SQLITE_OK;
  z = (const char*)sqlite3ValueText(p, SQLITE_UTF8);
  if( z==0 ) return SQLITE_NOMEM;
  memset(&x, 0, sizeof(x));
  if( sqlite3StrICmp(z, "now")==0 ){
    if( sqlite3OsCurrentTimeInt64(p->db->pVfs, &x.iJD) ) x.isError = 1;
    x.validJD = 1;
  }else if( parseDateOrTime(0, z, &x) ){
    x.isError = 1;
  }
  if( !x.isError ) computeJD(&x);
  if( !x.isError && x.iJD!=0 ){
    sqlite3VdbeMemSetDouble(p, x.iJD/86400000.0);
    return SQLITE_OK;
  }
  sqlite3VdbeMemSetDouble(p, 0.0);
  return typedAffinityFailure(p, 2301, "could not convert string value to date");
}

static void typedBoolean(Mem *p){
  i64 v;
  if( p->flags & MEM_Str ){
    v = p->n>0 && p->z[0]!=0;
  }else if( p->flags & (MEM_Int|MEM_IntReal) ){
    v = p->u.i!=0;
  }else if( p->flags & MEM_Real ){
    v = p->u.r!=0.0;
  }else{
    return;
  }
  sqlite3VdbeMemSetInt64(p, v);
}

/* The AMF 3 ByteArray marker and length (2n + 1) in front of the bytes. */
static int typedByteArray(Mem *p){
  unsigned char header[5];
  int h = 0;
  u32 n, L;
  if( (p->flags & (MEM_Blob|MEM_Str))==0 ) return SQLITE_OK;
  if( (p->flags & MEM_Zero) && sqlite3VdbeMemExpandBlob(p) ) return SQLITE_NOMEM;
  n = (u32)p->n;
  if( n>268435455 ){
    return typedAffinityFailure(p, 2414, "could not convert blob value to ByteArray without loss of data.");
  }
  L = 2*n + 1;
  header[h++] = 0x0C;
  if( L<0x80 ){
    header[h++] = (unsigned char)L;
  }else if( L<0x4000 ){
    header[h++] = (unsigned char)(0x80 | (L>>7));
    header[h++] = (unsigned char)(L & 0x7F);
  }else if( L<0x200000 ){
    header[h++] = (unsigned char)(0x80 | (L>>14));
    header[h++] = (unsigned char)(0x80 | ((L>>7) & 0x7F));
    header[h++] = (unsigned char)(L & 0x7F);
  }else{
    header[h++] = (unsigned char)(0x80 | (L>>22));
    header[h++] = (unsigned char)(0x80 | ((L>>15) & 0x7F));
    header[h++] = (unsigned char)(0x80 | ((L>>8) & 0x7F));
    header[h++] = (unsigned char)(L & 0xFF);
  }
  if( sqlite3VdbeMemGrow(p, (int)n + h + 1, 1) ) return SQLITE_NOMEM;
  memmove(p->z + h, p->z, n);
  memcpy(p->z, header, h);
  p->n = (int)n + h;
  p->flags &= ~MEM_Term;
  return SQLITE_OK;
}

int sqlApplyTypedAffinity(Mem *p, char aff, u8 enc){
  if( p->flags & MEM_Null ) return SQLITE_OK;
  switch( aff ){
    case 'a':
      if( (p->flags & MEM_Str)==0 && (p->flags & TYPED_NUMBER)!=0 ){
        if( sqlite3VdbeMemStringify(p, enc, 1) ) return SQLITE_NOMEM;
      }
      if( p->flags & MEM_Str ) p->flags &= ~TYPED_NUMBER;
      return SQLITE_OK;
    case 'c': case 'd': case 'e':
      return typedNumeric(p, aff);
    case 'f':
      return typedDate(p);
    case 'g':
      typedBoolean(p);
      return SQLITE_OK;
    case 'i':
      return typedByteArray(p);
    default:
      return SQLITE_OK;
  }
}
